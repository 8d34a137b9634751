#include "platform/url_origin.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ov::platform {

namespace {

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string lower_case(const char* text) {
    std::string result = text != nullptr ? text : "";
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Only the characters RFC 3986 allows in a URI. A browser reads some others its own way (a
// backslash as "/", say, so "https://a\\@b/" is a page of a, not of b): such text has no origin
// here, whatever GLib's parser would make of it. Web views hand over addresses already encoded.
bool only_uri_characters(std::string_view text) {
    constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        "0123456789-._~:/?#[]@!$&'()*+,;=%";
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
    if (!only_uri_characters(url)) return std::nullopt;
    const std::string text(url);
    const std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return std::nullopt;
    UrlOrigin origin{.scheme = lower_case(g_uri_get_scheme(uri.get())),
                     .host = lower_case(g_uri_get_host(uri.get())),
                     .port = g_uri_get_port(uri.get())};
    if (origin.scheme.empty() || origin.host.empty()) return std::nullopt;
    if (origin.port == -1) origin.port = default_port(origin.scheme);
    return origin;
}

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
