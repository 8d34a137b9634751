#pragma once

#include <filesystem>

namespace ov::platform {

// The user's local application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else "."
// (on Windows: %LOCALAPPDATA%, else ".").
std::filesystem::path local_app_data_dir();

}  // namespace ov::platform
