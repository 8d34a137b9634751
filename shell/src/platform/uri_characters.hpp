#pragma once

#include <string_view>

namespace ov::platform {

// Only the characters RFC 3986 allows in a URI. A browser reads some others its own way (a
// backslash as "/", say, so "https://a\\@b/" is a page of a, not of b): such text has no origin,
// whatever a URI parser would make of it. Web views hand over addresses already encoded.
inline bool only_uri_characters(std::string_view text) {
    constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        "0123456789-._~:/?#[]@!$&'()*+,;=%";
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace ov::platform
