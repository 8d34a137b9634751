#include "main/web_view_rules.hpp"

#include <string>

#include "main/shell_actions.hpp"
#include "platform/app_origin.hpp"

namespace ov {

namespace {

struct UrlOrigin {
    std::string_view scheme;
    std::string_view host;  // with its port, without user information
};

// Scheme and host of an absolute URL "scheme://[user@]host[:port][/?#...]"; an empty host when
// the URL has no "://".
UrlOrigin url_origin(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return {url.substr(0, scheme_end), authority};
}

}  // namespace

bool accept_page_message(std::string_view document_url, std::string_view site_host) {
    const UrlOrigin origin = url_origin(document_url);
    if (origin.host.empty()) return false;
    std::string origin_text(origin.scheme);
    origin_text += "://";
    origin_text += origin.host;
    return origin_text == platform::APP_ORIGIN || origin.host == site_host;
}

NewWindowTarget new_window_target(std::string_view url, std::string_view site_host) {
    // Only web addresses: the main view runs a "javascript://{site host}/%0a..." address as a
    // script in the page it shows, so a frame of any origin could script the site's page.
    if (!is_browser_address(url)) return NewWindowTarget::Browser;
    std::string marker = "://";
    marker += site_host;
    return url.find(marker) != std::string_view::npos ? NewWindowTarget::MainView
                                                      : NewWindowTarget::Browser;
}

}  // namespace ov
