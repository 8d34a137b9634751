#include "main/site.hpp"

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

}  // namespace ov
