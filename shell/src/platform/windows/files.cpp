#include "platform/files.hpp"

#include <windows.h>

#include <sddl.h>

#include <utility>

#include "platform/windows/handle_writes.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

Result<void> write_and_close(HANDLE raw, std::string_view bytes, bool flush = false) {
    UniqueHandle handle(raw);
    auto result = write_all(handle.get(), bytes);
    if (result && flush && !::FlushFileBuffers(handle.get())) result = fail(last_windows_error());
    if (!::CloseHandle(handle.release()) && result) result = fail(last_windows_error());
    return result;
}

// A security descriptor whose list grants the file's owner full access and no one else any,
// inheriting nothing from the folder.
struct OwnerOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    OwnerOnly() {
        (void)::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    ~OwnerOnly() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
};

}  // namespace

Result<void> append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    auto handle = open_shared(file, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (!handle) return fail(std::move(handle).error());
    UniqueHandle owned(*handle);
    return write_all(owned.get(), bytes);
}

Result<InputFile> InputFile::open(const std::filesystem::path& file) {
    auto handle = open_shared(file, GENERIC_READ, OPEN_EXISTING);
    if (!handle) return fail(std::move(handle).error());
    LARGE_INTEGER size{};
    const bool sized = ::GetFileSizeEx(*handle, &size) && size.QuadPart > 0;
    return InputFile(reinterpret_cast<std::intptr_t>(*handle),
                     sized ? static_cast<std::uint64_t>(size.QuadPart) : 0);
}

InputFile::InputFile(InputFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
        m_size = other.m_size;
    }
    return *this;
}

InputFile::~InputFile() {
    if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

Result<std::size_t> InputFile::read(std::span<char> into) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), into.data(), wanted, &got, nullptr))
        return fail(last_windows_error());
    return static_cast<std::size_t>(got);
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
    std::string content;
    if (auto read = read_whole_file_into(file, content); !read) return fail(read.error());
    return content;
}

Result<void> create_private_file(const std::filesystem::path& file, std::string_view bytes) {
    const OwnerOnly owner_only;
    if (owner_only.descriptor == nullptr) return fail(last_windows_error());
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), owner_only.descriptor, FALSE};
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_error());
    return write_and_close(handle, bytes);
}

Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
    auto handle = open_shared(file, GENERIC_WRITE, CREATE_ALWAYS);
    if (!handle) return fail(std::move(handle).error());
    return write_and_close(*handle, bytes);
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(wide_text(path).c_str(), GetFileExInfoStandard, &info))
        return std::nullopt;
    constexpr DWORD NOT_REGULAR = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((info.dwFileAttributes & NOT_REGULAR) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::filesystem::file_type entry_type(const std::filesystem::path& path) {
    using std::filesystem::file_type;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? file_type::not_found : file_type::none;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return file_type::symlink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return file_type::directory;
    return file_type::regular;
}

void remove_tree(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link to a folder, or a junction, is removed as the empty folder it is itself.
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((path / L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring_view name = found.cFileName;
                if (name != L"." && name != L"..") remove_tree(path / name);
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
    }
    if (folder)
        ::RemoveDirectoryW(path.c_str());
    else
        ::DeleteFileW(path.c_str());
}

// Windows has no permission bits to copy: the new file takes its folder's rights, as the old
// one did.
Result<void> write_executable(const std::filesystem::path& file, std::string_view bytes,
                              const std::filesystem::path& like) {
    if (::GetFileAttributesW(like.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail(last_windows_error());
    auto handle = open_shared(file, GENERIC_WRITE, CREATE_ALWAYS);
    if (!handle) return fail(std::move(handle).error());
    return write_and_close(*handle, bytes, true);
}

}  // namespace ov::platform
