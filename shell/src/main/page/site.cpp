/*
 * Derives the site's host and origin in two forms: as plain cuts of the configured text, and as a
 * browser writes them, from the parsed origin.
 */
#include "main/page/site.hpp"

#include "platform/url_origin.hpp"

namespace ov {

std::string site_origin(std::string_view url) {
    while (url.ends_with('/'))
        url.remove_suffix(1);
    return std::string(url);
}

std::string site_host(std::string_view site) {
    const auto scheme_end = site.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = site.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find("://"));
    return std::string(rest.substr(0, rest.find('/')));
}

std::string browser_site_host(std::string_view site) {
    const auto origin = platform::web_origin(site);
    if (!origin) return site_host(site);
    // A colon in the parsed host can only come from an IPv6 address, which needs brackets to keep
    // it apart from the port, as in "[::1]:8080".
    const bool ip_v6 = origin->host.find(':') != std::string::npos;
    // Appended piece by piece: mingw's g++ 12 at -O3 takes "[" + text for an overlapping copy
    // (a false -Wrestrict, an error with -Werror).
    std::string host;
    if (ip_v6)
        host.append("[").append(origin->host).append("]");
    else
        host = origin->host;
    if (origin->port != platform::default_port(origin->scheme))
        host.append(":").append(std::to_string(origin->port));
    return host;
}

std::string browser_site_origin(std::string_view site) {
    const auto origin = platform::web_origin(site);
    if (!origin) return {};
    return origin->scheme + "://" + browser_site_host(site);
}

}  // namespace ov
