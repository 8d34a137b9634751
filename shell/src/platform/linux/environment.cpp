#include <cstdlib>

#include "platform/environment.hpp"

namespace ov::platform {

std::filesystem::path local_app_data_dir() {
    // A relative path is invalid there and is ignored, as the XDG base directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".local" / "share";
    return ".";
}

}  // namespace ov::platform
