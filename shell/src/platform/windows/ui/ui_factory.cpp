#include "platform/ui_factory.hpp"

#include "platform/windows/ui/win32_main_window.hpp"

namespace ov::platform {

Result<std::unique_ptr<Window>> create_main_window(std::function<void(WindowEvent)> on_event) {
    auto window = Win32MainWindow::create(std::move(on_event));
    if (!window) return fail(std::move(window).error());
    return std::unique_ptr<Window>(std::move(*window));
}

// The WebView2 host comes next; until then a run ends here.
Result<std::unique_ptr<WebView>> create_web_view(Window&, WebViewSettings) {
    return fail("the web view is not built for Windows yet");
}

}  // namespace ov::platform
