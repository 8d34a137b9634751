#include "main/page/web_view_rules.hpp"

#include "main/state/shell_actions.hpp"
#include "platform/app_origin.hpp"
#include "platform/url_origin.hpp"

namespace ov {

bool accept_page_message(std::string_view document_url, std::string_view site) {
    const auto origin = platform::url_origin(document_url);
    if (!origin) return false;
    static const auto app_origin = platform::url_origin(platform::APP_ORIGIN);
    if (origin == app_origin) return true;
    // Only an http(s) origin is ever the site.
    const auto site_origin = platform::web_origin(site);
    return site_origin && origin == site_origin;
}

NewWindowTarget new_window_target(std::string_view url, std::string_view site) {
    // Only web addresses: the main view runs a "javascript://{site host}/%0a..." address as a
    // script in the page it shows, so a frame of any origin could script the site's page.
    if (!is_browser_address(url)) return NewWindowTarget::Browser;
    const auto origin = platform::url_origin(url);
    const auto site_origin = platform::web_origin(site);
    return origin && site_origin && origin == site_origin ? NewWindowTarget::MainView
                                                          : NewWindowTarget::Browser;
}

}  // namespace ov
