#include "platform/environment.hpp"

#include <cstdlib>

namespace ov::platform {

std::filesystem::path local_app_data_dir() {
    // Read as UTF-16, so that a user name outside the ANSI code page survives.
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0')
        return local;
    return ".";
}

}  // namespace ov::platform
