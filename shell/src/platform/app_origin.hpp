#pragma once

#include <string>
#include <string_view>

namespace ov::platform {

// The origin at which the web view serves the app scheme. WebKitGTK cannot serve http:// itself,
// so this build uses the scheme's own name; location.host is "ovapp.localhost" either way.
#if defined(_WIN32)
inline constexpr std::string_view APP_ORIGIN = "http://ovapp.localhost";
#else
inline constexpr std::string_view APP_ORIGIN = "ovapp://ovapp.localhost";
#endif
inline constexpr std::string_view APP_SCHEME = "ovapp";

// The address of an embedded app page: the app origin, "/" and the page's name.
inline std::string app_page_url(std::string_view name) {
    std::string url(APP_ORIGIN);
    url += '/';
    url += name;
    return url;
}

}  // namespace ov::platform
