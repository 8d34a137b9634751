#include "updater/fetch/redirect_rule.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ov {

namespace {

// An address's scheme, host and port, in lower case, the port always given.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
    std::string text() const { return scheme + "://" + host + ":" + port; }
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    std::ranges::transform(value, value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// libcurl's own parser, so that the origin is the one it connects to.
std::optional<Origin> origin_of(std::string_view address) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(url.get(), CURLUPART_HOST, 0);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

}  // namespace

std::optional<std::string> redirect_refusal(std::string_view first, std::string_view from,
                                            std::string_view to, Redirects rule) {
    const auto start = origin_of(first);
    const auto previous = origin_of(from);
    const auto next = origin_of(to);
    if (!start || !previous || !next) return "redirect to an address that does not parse refused";
    if (previous->scheme == "https" && next->scheme != "https")
        return "redirect from https to " + next->scheme + " refused (" + next->text() + ")";
    if (rule == Redirects::same_origin && *next != *start)
        return "redirect to another origin refused (" + next->text() + ")";
    return std::nullopt;
}

}  // namespace ov
