#pragma once

#include <functional>
#include <memory>

#include "core/error.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace ov::platform {

// The main window: "Oakvale", 1600 x 900 logical pixels, at least 1024 x 600, shown at once.
// Its events reach on_event on the main thread; a close request never closes it by itself.
// Fails when the window library cannot start (no display, say). Needs the main thread's event
// loop (the default GLib context) to be running for anything to show.
Result<std::unique_ptr<Window>> create_main_window(std::function<void(WindowEvent)> on_event);

// The web view filling the main window (a window made by create_main_window), loading
// settings.first_url. It must not outlive the window.
Result<std::unique_ptr<WebView>> create_web_view(Window& window, WebViewSettings settings);

}  // namespace ov::platform
