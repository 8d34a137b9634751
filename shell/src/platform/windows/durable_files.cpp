#include "platform/durable_files.hpp"

#include <utility>

#include "platform/windows/handle_writes.hpp"
#include "platform/windows/unflushed_files.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes) {
    auto opened = open_shared(file, GENERIC_WRITE, CREATE_ALWAYS);
    if (!opened) return fail(std::move(opened).error());
    UniqueHandle handle(*opened);
    Result<void> written = write_all(handle.get(), bytes);
    if (written && !::FlushFileBuffers(handle.get())) written = fail(last_windows_error());
    if (!::CloseHandle(handle.release()) && written) written = fail(last_windows_error());
    return written;
}

// NTFS logs a folder's entries in its journal, and every replacing rename of the shell is
// written through: there is nothing more to flush for a folder. A path that is not a folder is
// an error, as on Linux.
Result<void> sync_folder(const std::filesystem::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_windows_error());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(windows_error(ERROR_DIRECTORY));
    return {};
}

// Flushes each file written through OutputFile since the last call, whatever its folder.
Result<void> sync_file_system(const std::filesystem::path& path) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail(last_windows_error());
    return flush_unflushed();
}

}  // namespace ov::platform
