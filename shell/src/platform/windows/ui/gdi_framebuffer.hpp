#pragma once

#include <memory>

#include "platform/windows/ui/win32_main_window.hpp"

namespace ov::platform {

// A framebuffer presented into a window's client area: a top-down 32-bit DIB section, whose
// words are 0x00RRGGBB, copied to the window's device context with BitBlt.
std::unique_ptr<Framebuffer> make_gdi_framebuffer(std::weak_ptr<WindowHandle> window);

}  // namespace ov::platform
