#include "platform/url_origin.hpp"

namespace ov::platform {

std::optional<UrlOrigin> web_origin(std::string_view url) {
    auto origin = url_origin(url);
    if (!origin || default_port(origin->scheme) == -1) return std::nullopt;
    return origin;
}

int default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return -1;
}

}  // namespace ov::platform
