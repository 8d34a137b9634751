#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov::platform {

struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// The main web view. All calls on the main thread; fire-and-forget: failures are dropped and
// no result is awaited.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void run_script(const std::string& script) = 0;
    virtual void load_url(const std::string& url) = 0;
    // The headers go with this one navigation request only.
    virtual void load_url_with_headers(const std::string& url,
                                       const std::vector<HttpHeader>& headers) = 0;
    // Every cookie, cache entry and piece of site storage of the profile; not waited for.
    virtual void clear_browsing_data() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_bounds(LogicalRect bounds) = 0;
};

// A document's request for a new window.
struct NewWindowRequest {
    std::string url;
    bool user_gesture = false;  // made while handling the player's click or key press
    friend bool operator==(const NewWindowRequest&, const NewWindowRequest&) = default;
};

// What the app scheme answers for one request.
struct SchemeResponse {
    int status = 200;
    std::string_view content_type;
    std::span<const unsigned char> body;
};

struct WebViewSettings {
    std::filesystem::path profile_dir;  // cookies, cache and site storage persist here
    std::string first_url;
    std::string document_script;  // run at document start in the top-level frame only
    // The app scheme: every request to the app origin, whatever the method.
    std::function<SchemeResponse(std::string_view url)> app_scheme;
    // A text a top-level document posted through window.ipc.postMessage, with that document's
    // URL. Called on the main thread.
    std::function<void(std::string text, std::string document_url)> on_message;
    // A document asked for a new window; the request is always denied. Main thread.
    std::function<void(NewWindowRequest request)> on_new_window;
};

}  // namespace ov::platform
