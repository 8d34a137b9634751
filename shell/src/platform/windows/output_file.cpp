#include "platform/output_file.hpp"

#include <windows.h>

#include <winternl.h>

#include <string>
#include <utility>

#include "platform/windows/handle_writes.hpp"
#include "platform/windows/unflushed_files.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

void close_handle(std::intptr_t& value) {
    if (value != -1) ::CloseHandle(handle_of(std::exchange(value, -1)));
}

// What NtCreateFile opened or created, or the system's error.
struct Opened {
    UniqueHandle handle;
    bool created = false;
};

// Opens `name`, a plain name, in the folder open as `folder`, as the system's openat would:
// never through a link (a symbolic link or junction where the name goes is an error).
Result<Opened> open_below(HANDLE folder, const std::filesystem::path& name, ACCESS_MASK access,
                          ULONG share, ULONG disposition, ULONG options) {
    std::wstring text = name.native();
    UNICODE_STRING unicode{};
    unicode.Buffer = text.data();
    unicode.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE raw = nullptr;
    const NTSTATUS result = ::NtCreateFile(
        &raw, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) return fail(windows_error(::RtlNtStatusToDosError(result)));
    Opened opened{UniqueHandle(raw), status.Information == FILE_CREATED};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(raw, &info)) return fail(last_windows_error());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return fail(windows_error(ERROR_CANT_ACCESS_FILE).with_context("a link"));
    return opened;
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::filesystem::path& file) {
    auto handle = open_shared(file, GENERIC_WRITE, CREATE_ALWAYS);
    if (!handle) return fail(std::move(handle).error());
    return OutputFile(reinterpret_cast<std::intptr_t>(*handle));
}

// The root is named whole, links and all; below it, each folder is opened from the one before
// it. A folder held open here cannot be renamed or removed (no delete sharing), so nothing
// swaps a link in under the walk.
Result<FolderBelow> create_folders_below(const std::filesystem::path& root,
                                         const std::filesystem::path& relative) {
    const HANDLE opened_root = ::CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened_root == INVALID_HANDLE_VALUE) return fail(last_windows_error());
    UniqueHandle folder(opened_root);
    std::size_t count = 0;
    for (const auto& name : relative) {
        auto entered =
            open_below(folder.get(), name, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF, FILE_DIRECTORY_FILE);
        if (!entered) return fail(std::move(entered).error());
        // Below a folder just created, every folder is new.
        count = entered->created ? count + 1 : 0;
        folder.reset(entered->handle.release());
    }
    return FolderBelow(reinterpret_cast<std::intptr_t>(folder.release()), count);
}

Result<OutputFile> FolderBelow::create_file(const std::filesystem::path& name) const {
    auto opened = open_below(handle_of(m_handle), name, GENERIC_WRITE, SHARE_ALL, FILE_OVERWRITE_IF,
                             FILE_NON_DIRECTORY_FILE);
    if (!opened) return fail(std::move(opened).error());
    return OutputFile(reinterpret_cast<std::intptr_t>(opened->handle.release()));
}

FolderBelow::FolderBelow(FolderBelow&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_created(other.m_created) {}

FolderBelow& FolderBelow::operator=(FolderBelow&& other) noexcept {
    if (this != &other) {
        close_handle(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
        m_created = other.m_created;
    }
    return *this;
}

FolderBelow::~FolderBelow() {
    close_handle(m_handle);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close_handle(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    close_handle(m_handle);
}

Result<void> OutputFile::write(std::string_view bytes) {
    return write_all(handle_of(m_handle), bytes);
}

// The file is kept open until the next flush of the file system (see unflushed_files.hpp).
Result<void> OutputFile::close() {
    const std::intptr_t handle = std::exchange(m_handle, -1);
    if (handle != -1) keep_unflushed(handle_of(handle));
    return {};
}

}  // namespace ov::platform
