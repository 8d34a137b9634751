#pragma once

#include <filesystem>

namespace ov::platform {

// True when this process may replace the executable at the path: the executable does not live
// below /usr, where the system's programs live (a package's, such as the .deb's
// /usr/games/ov-shell, or the administrator's in /usr/local), whoever runs it, root included;
// and the process may create and rename files in the executable's folder (the new build is
// written beside it and renamed over it). False in a folder that the system manages for every
// user, or one on a read-only file system.
bool can_replace_executable(const std::filesystem::path& executable);

}  // namespace ov::platform
