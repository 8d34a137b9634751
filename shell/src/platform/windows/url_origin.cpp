#include "platform/url_origin.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/uri_characters.hpp"

namespace ov::platform {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of the parsed URL, lower-cased; empty when it has none.
std::string lower_part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    std::string part = raw;
    curl_free(raw);
    std::ranges::transform(part, part.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return part;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
    if (!only_uri_characters(url)) return std::nullopt;
    const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed) return std::nullopt;
    const std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return std::nullopt;
    UrlOrigin origin{.scheme = lower_part(parsed.get(), CURLUPART_SCHEME),
                     .host = lower_part(parsed.get(), CURLUPART_HOST)};
    // An IPv6 address without its brackets, as browsers give location.hostname.
    if (origin.host.size() > 2 && origin.host.front() == '[' && origin.host.back() == ']')
        origin.host = origin.host.substr(1, origin.host.size() - 2);
    if (origin.scheme.empty() || origin.host.empty()) return std::nullopt;
    const std::string port = lower_part(parsed.get(), CURLUPART_PORT);
    origin.port = port.empty() ? default_port(origin.scheme) : std::stoi(port);
    return origin;
}

}  // namespace ov::platform
