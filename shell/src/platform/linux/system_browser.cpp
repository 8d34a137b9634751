#include "platform/system_browser.hpp"

#include <array>

#include "platform/detached_process.hpp"

namespace ov::platform {

Result<void> open_system_browser(const std::string& address) {
    const std::array<std::string, 1> args{address};
    return start_detached("xdg-open", args);
}

}  // namespace ov::platform
