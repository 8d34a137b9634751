#pragma once

#include <string_view>

namespace ov {

// Whether a text posted through window.ipc by the top-level document at document_url is taken
// as a page message: the document's origin is the app origin, or its host (with port) equals
// the site host. An empty site host matches no document: a page without a host (about:blank,
// a local file) is never the site.
bool accept_page_message(std::string_view document_url, std::string_view site_host);

// Where a URL that a document asked to open in a new window goes. No window is ever opened.
enum class NewWindowTarget {
    MainView,  // an http(s) URL that contains "://" and the site host: the main view loads it
    Browser,   // anything else: handed to open_in_browser, which opens only http(s) URLs
};
NewWindowTarget new_window_target(std::string_view url, std::string_view site_host);

}  // namespace ov
