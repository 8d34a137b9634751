#include "platform/replaceable.hpp"

#include <windows.h>

#include <string>

namespace ov::platform {

// Windows cannot tell beforehand whether a folder's rights let this user create and rename
// files in it (Program Files, say, does not for a player): one file is created there and goes
// again when closed.
bool can_replace_executable(const std::filesystem::path& executable) {
    std::filesystem::path folder = executable.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path probe =
        folder / (L".ov-write-check-" + std::to_wstring(::GetCurrentProcessId()));
    const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

}  // namespace ov::platform
