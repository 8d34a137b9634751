// The events a test raises: parsed from their lines, and handed to the thread of the web view,
// in the order they came.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http_objects.hpp"

namespace ov::webview2_standin {

struct WebMessage {
    std::string source;
    std::optional<std::string> text;  // a string message; otherwise `json` only
    std::string json;
};

struct NewWindow {
    std::string uri;
    bool user = false;
};

struct AppRequest {
    std::string uri;
    std::string method;
    HeaderList headers;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
};

using Event = std::variant<WebMessage, NewWindow, AppRequest>;

class WebView;

// Parses `line` and raises its event, or records it as a bad event and returns false.
bool raise_line(std::string_view line);

// Events go to `web_view`, on the thread of `dispatcher`, from now on; those that waited first.
void raise_events_in(WebView* web_view, HWND dispatcher);
// Events wait again (`web_view` closed); nothing happens when another one has them.
void stop_raising_events_in(WebView* web_view);
// Forgets the web view that had events and those that waited.
void reset_events();

}  // namespace ov::webview2_standin
