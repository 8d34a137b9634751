/*
 * Checks, table by table, how a site address is reduced to an origin and a host, and how a version
 * text becomes one number. site_origin and site_host keep the spelling they are given, while the
 * browser_ variants yield the form a browser reports, which can then be compared as plain strings.
 * Input without a usable result shows as an empty string or, for a version, as -1.
 */
#include "main/page/site.hpp"

#include <gtest/gtest.h>

#include "core/version_code.hpp"

namespace ov {
namespace {

// Only slashes at the end go: "/path/" stays in the site as "/path", while the host stops before
// it. Without a scheme there is no host.
TEST(Site, OriginLosesEveryTrailingSlashAndHostKeepsThePort) {
    struct Case {
        std::string url, site, host;
    };
    const std::vector<Case> cases = {
        {"https://oakvale.example", "https://oakvale.example", "oakvale.example"},
        {"https://oakvale.example/", "https://oakvale.example", "oakvale.example"},
        {"https://oakvale.example///", "https://oakvale.example", "oakvale.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1:8080"},
        {"https://a.example/path/", "https://a.example/path", "a.example"},
        {"oakvale.example", "oakvale.example", ""},
        {"a://b://c/d", "a://b://c/d", "b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(site_origin(c.url), c.site) << c.url;
        // The host is taken from the result of site_origin, not from the raw address.
        EXPECT_EQ(site_host(site_origin(c.url)), c.host) << c.url;
    }
}

// The site host that the bridge compares with location.host: as the browser writes it.
TEST(Site, BrowserSiteHostIsWhatLocationHostShows) {
    // A port is dropped only when it is the default of its own scheme, so http loses :80 but https
    // keeps it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://oakvale.example", "oakvale.example"},
        {"http://127.0.0.1:8080", "127.0.0.1:8080"},
        {"http://h.example:80", "h.example"},
        {"https://H.Example:443/path", "h.example"},
        {"https://h.example:80", "h.example:80"},
        {"http://[::1]:8080", "[::1]:8080"},
        {"http://[::1]", "[::1]"},
        // Not an http(s) origin: the site host's text, as before.
        {"oakvale.example", ""},
        {"a://b://c/d", "b"},
        {"", ""},
    };
    for (const auto& [site, host] : cases)
        EXPECT_EQ(browser_site_host(site), host) << site;
}

// The site origin that the bridge compares with location.origin: as the browser writes it.
TEST(Site, BrowserSiteOriginIsWhatLocationOriginShows) {
    // In the second row the capitals become small letters, and :443 and the final slash go.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://oakvale.example", "https://oakvale.example"},
        {"HTTPS://Oakvale.Example:443/", "https://oakvale.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://h.example:80", "http://h.example"},
        {"https://h.example:80", "https://h.example:80"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        // Never the origin of a page: only an http(s) origin is ever the site.
        {"ovapp://ovapp.localhost", ""},
        {"oakvale.example", ""},
        {"", ""},
    };
    for (const auto& [site, origin] : cases)
        EXPECT_EQ(browser_site_origin(site), origin) << site;
}

// The code is first * 1,000,000 + second * 1,000 + third, so "+1.-2.3" gives 1,000,000 - 2,000 + 3
// = 998,003. Pieces may exceed 999, which is why 0.1.1000 and 0.2.0 share the code 2,000. The long
// first piece would fit in 64 bits by itself, but its product does not, hence -1.
TEST(VersionCode, ThreeSignedPieces) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"0.33.47", 33'047},
        {"1.2.3", 1'002'003},
        {"0.1.1000", 2'000},
        {"0.2.0", 2'000},
        {"0.33.48", 33'048},
        {"+1.-2.3", 998'003},
        {"0.33", -1},
        {"1.2.3.4", -1},
        {"x.y.z", -1},
        {"1..3", -1},
        {"1.2.3 ", -1},
        {"", -1},
        {"99999999999999999.0.0", -1},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(version_code(text), code) << text;
}

}  // namespace
}  // namespace ov
