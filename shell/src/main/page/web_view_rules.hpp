#pragma once

#include <string_view>

namespace ov {

// The origins below are compared as browsers compare them (scheme, host and port; host in lower
// case, a default port the same as none), so `--url http://h:80` is the origin of `http://h/`.

// Whether a text posted through window.ipc by the top-level document at document_url is taken
// as a page message: the document's origin is the app origin, or it is the origin of the site
// (an http or https origin). A document without a host (about:blank, data:, a local file) is
// never the site, whatever its address holds.
bool accept_page_message(std::string_view document_url, std::string_view site);

// Where a URL that a document asked to open in a new window goes. No window is ever opened.
enum class NewWindowTarget {
    MainView,  // an http(s) URL whose origin is the site's: the main view loads it
    Browser,   // anything else: handed to open_in_browser, which opens only http(s) URLs
};
NewWindowTarget new_window_target(std::string_view url, std::string_view site);

}  // namespace ov
