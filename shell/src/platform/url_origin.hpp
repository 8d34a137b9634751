#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::platform {

// The origin of an absolute URL, as browsers compare them: scheme and host in lower case, and
// the port, with http's 80 and https's 443 filled in when the URL names none (-1 for other
// schemes without a port). User information, path, query and fragment play no part.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = -1;
    friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

// nullopt when the text is not an absolute URL with a host (about:blank, data:..., a relative
// address, a URL that does not parse).
std::optional<UrlOrigin> url_origin(std::string_view url);

// url_origin of an http or https URL; nullopt for every other scheme.
std::optional<UrlOrigin> web_origin(std::string_view url);

// 80 for http, 443 for https, -1 for any other scheme.
int default_port(std::string_view scheme);

}  // namespace ov::platform
