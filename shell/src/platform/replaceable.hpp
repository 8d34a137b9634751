#pragma once

#include <filesystem>

namespace ov::platform {

// True when this process may replace the executable at the path: it may create and rename
// files in the executable's folder (the new build is written beside it and renamed over it).
// False in a folder that the system manages for every user, such as /usr/bin for a player, or
// one on a read-only file system.
bool can_replace_executable(const std::filesystem::path& executable);

}  // namespace ov::platform
