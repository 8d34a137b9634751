#pragma once

#include <filesystem>
#include <system_error>

namespace ov::platform {

// Renames from to to in one step, replacing a file that is there: at every instant the target
// path names the old file or the new one. The error is the system's.
std::error_code rename_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

}  // namespace ov::platform
