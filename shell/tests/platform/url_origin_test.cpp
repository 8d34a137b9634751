/*
 * Checks how a URL is reduced to scheme, host and port, or to no origin. Scheme and host come out
 * in lower case, and user info and the brackets of an IPv6 address are dropped.
 */
#include "platform/url_origin.hpp"

#include <gtest/gtest.h>

namespace ov::platform {
namespace {

TEST(UrlOrigin, SchemeHostAndPortAsBrowsersCompareThem) {
    struct Case {
        std::string url;
        std::optional<UrlOrigin> origin;
    };
    // Without a port in the address, https gives 443 and ovapp gives -1. Port 99999 is above
    // 65535, so there is no origin. The row with a zero byte passes its length, 35, because a
    // plain literal would end at that byte and look like a valid address.
    const std::vector<Case> cases{
        {"https://oakvale.example", UrlOrigin{"https", "oakvale.example", 443}},
        {"HTTPS://Oakvale.EXAMPLE:443/a?b#c", UrlOrigin{"https", "oakvale.example", 443}},
        {"http://h.example:80/", UrlOrigin{"http", "h.example", 80}},
        {"http://h.example:8080", UrlOrigin{"http", "h.example", 8080}},
        {"http://user:pw@127.0.0.1:9/x", UrlOrigin{"http", "127.0.0.1", 9}},
        {"http://[::1]:8080/", UrlOrigin{"http", "::1", 8080}},
        {"ovapp://ovapp.localhost/login.html", UrlOrigin{"ovapp", "ovapp.localhost", -1}},
        {"https://evil.test/?r=://oakvale.example", UrlOrigin{"https", "evil.test", 443}},
        // No origin: no host, not absolute, not a URI at all, or read otherwise by a browser.
        {"about:blank", std::nullopt},
        {"data:text/html,x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"/relative/path", std::nullopt},
        {"oakvale.example", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"https://evil.test\\@oakvale.example/", std::nullopt},
        {"https://oakvale.example /", std::nullopt},
        {std::string("https://oakvale.example\0.evil.test/", 35), std::nullopt},
        {"https://oakvale.example:99999/", std::nullopt},
        {"https://oakvale.example:x/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_origin(c.url), c.origin);
    }
}

}  // namespace
}  // namespace ov::platform
