#include "platform/ui_factory.hpp"

#include "platform/windows/ui/webview2_host.hpp"
#include "platform/windows/ui/win32_main_window.hpp"

namespace ov::platform {

Result<std::unique_ptr<Window>> create_main_window(std::function<void(WindowEvent)> on_event) {
    auto window = Win32MainWindow::create(std::move(on_event));
    if (!window) return fail(std::move(window).error());
    return std::unique_ptr<Window>(std::move(*window));
}

Result<std::unique_ptr<WebView>> create_web_view(Window& window, WebViewSettings settings) {
    auto* main_window = dynamic_cast<Win32MainWindow*>(&window);
    if (main_window == nullptr) return fail("the web view needs the main window");
    return create_webview2_host(*main_window, std::move(settings));
}

}  // namespace ov::platform
