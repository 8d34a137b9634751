#include "platform/url_origin.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/uri_characters.hpp"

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

}  // namespace ov::platform
