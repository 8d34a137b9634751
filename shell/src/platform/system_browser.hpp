#pragma once

#include <string>

#include "core/error.hpp"

namespace ov::platform {

// Hands the address to the user's default browser through the desktop's opener (xdg-open on
// Linux), detached: the opener is neither waited for nor left behind as a zombie.
Result<void> open_system_browser(const std::string& address);

}  // namespace ov::platform
