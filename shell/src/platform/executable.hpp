#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace ov::platform {

// The running executable's path, resolved on the first call and kept for the whole run: on
// Linux the kernel's link to it follows the file when it is renamed, so the first call must
// come before the executable is moved aside (start-up makes it first thing).
Result<std::filesystem::path> running_executable();

}  // namespace ov::platform
