#include "platform/replacing_rename.hpp"

#include <windows.h>

namespace ov::platform {

std::error_code rename_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    // Write-through: the call returns once the rename is on the disk.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

}  // namespace ov::platform
