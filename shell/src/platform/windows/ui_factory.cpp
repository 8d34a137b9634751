#include "platform/ui_factory.hpp"

namespace ov::platform {

// The Win32 window and the WebView2 host come next; until then a run ends here.
Result<std::unique_ptr<Window>> create_main_window(std::function<void(WindowEvent)>) {
    return fail("the main window is not built for Windows yet");
}

Result<std::unique_ptr<WebView>> create_web_view(Window&, WebViewSettings) {
    return fail("the web view is not built for Windows yet");
}

}  // namespace ov::platform
