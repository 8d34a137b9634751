#pragma once

#include <memory>

#include "platform/web_view.hpp"
#include "platform/windows/ui/win32_main_window.hpp"

namespace ov::platform {

// The web view on Windows: a WebView2 controller filling the main window. It only translates
// between WebView2 and the settings' functions, which make every decision.
Result<std::unique_ptr<WebView>> create_webview2_host(Win32MainWindow& window,
                                                      WebViewSettings settings);

}  // namespace ov::platform
