#include "platform/system_browser.hpp"

#include <array>

#include "platform/detached_process.hpp"

namespace ov::platform {

Result<void> open_system_browser(const std::string& address) {
    const std::array<std::string, 2> args{"url.dll,FileProtocolHandler", address};
    return start_detached("rundll32", args);
}

}  // namespace ov::platform
