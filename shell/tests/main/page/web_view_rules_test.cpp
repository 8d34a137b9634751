#include "main/page/web_view_rules.hpp"

#include <gtest/gtest.h>

#include "platform/app_origin.hpp"

namespace ov {
namespace {

TEST(PageMessageSender, OnlyTheAppOriginAndTheSitesOriginAreHeard) {
    struct Case {
        std::string url;
        std::string site;
        bool accepted;
    };
    const std::string app(platform::APP_ORIGIN);
    const std::vector<Case> cases{
        {app + "/login.html", "https://oakvale.example", true},
        {app + "/", "", true},
        {app + ":8080/login.html", "https://oakvale.example", false},
        {"ovapp://other.localhost/login.html", "https://oakvale.example", false},
        {"https://oakvale.example/", "https://oakvale.example", true},
        {"https://oakvale.example", "https://oakvale.example", true},
        {"https://oakvale.example?x=1", "https://oakvale.example", true},
        {"http://127.0.0.1:8080/play#x", "http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/play", "http://127.0.0.1:8080", false},
        {"https://oakvale.example:8443/", "https://oakvale.example", false},
        {"https://oakvale.example.evil.test/", "https://oakvale.example", false},
        {"https://oakvale.example@evil.test/", "https://oakvale.example", false},
        {"https://evil.test/?next=https://oakvale.example/", "https://oakvale.example", false},
        {"https://evil.test/", "", false},
        {"about:blank", "", false},
        {"file:///home/x/page.html", "", false},
        // The scheme counts: an http page on the host of an https site is not the site.
        {"http://oakvale.example/", "https://oakvale.example", false},
        {"https://127.0.0.1:8080/", "http://127.0.0.1:8080", false},
        // Addresses without an origin of their own are never the site, whatever they hold.
        {"data:text/html,<a href=https://oakvale.example/>", "https://oakvale.example", false},
        {"data://oakvale.example/,x", "https://oakvale.example", false},
        {"about:blank#https://oakvale.example", "https://oakvale.example", false},
        {"about://oakvale.example/", "https://oakvale.example", false},
        {"ws://oakvale.example/", "https://oakvale.example", false},
        // The site given as the browser writes it and as `--url` may give it: the same origin.
        {"http://h.example/", "http://h.example:80", true},
        {"https://h.example/", "https://H.Example:443/", true},
        {"https://h.example:8443/", "https://H.example:8443", true},
        {"http://h.example:8080/", "http://h.example", false},
        // A site that is not an http(s) origin matches no document.
        {"https://oakvale.example/", "oakvale.example", false},
        {"ftp://oakvale.example/", "ftp://oakvale.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " with site " + c.site);
        EXPECT_EQ(accept_page_message(c.url, c.site), c.accepted);
    }
}

TEST(NewWindowRequest, SiteAddressesStayInTheMainViewAndTheRestGoToTheBrowser) {
    struct Case {
        std::string url;
        std::string site;
        NewWindowTarget target;
    };
    constexpr auto main_view = NewWindowTarget::MainView;
    constexpr auto browser = NewWindowTarget::Browser;
    const std::string site = "https://oakvale.example";
    const std::vector<Case> cases{
        {"https://oakvale.example/news", site, main_view},
        {"https://oakvale.example", site, main_view},
        {"https://user@oakvale.example/x?y#z", site, main_view},
        {"https://discord.example/login", site, browser},
        {"mailto:help@oakvale.example", site, browser},
        {"", "", browser},
        {"mailto:someone", "", browser},
        // Only the origin counts: the site's host elsewhere in the address is not the site.
        {"https://x.test/?back=https://oakvale.example/", site, browser},
        {"https://evil.example/?r=://oakvale.example", site, browser},
        {"https://oakvale.example.evil.test/", site, browser},
        {"https://oakvale.example@evil.test/", site, browser},
        {"https://evil.test/#://oakvale.example", site, browser},
        {"https://evil.test\\@oakvale.example/", site, browser},
        {"http://oakvale.example/news", site, browser},
        {"https://oakvale.example:8443/", site, browser},
        // Without a site origin nothing is the site.
        {"https://anything.test/", "", browser},
        {"https://anything.test/", "anything.test", browser},
        // The site as `--url` may give it, the address as the browser writes it.
        {"http://h.example/a", "http://h.example:80/", main_view},
        {"https://h.example/a", "https://H.EXAMPLE:443", main_view},
        {"http://127.0.0.1:8080/play", "http://127.0.0.1:8080", main_view},
        {"http://127.0.0.1/play", "http://127.0.0.1:8080", browser},
        // Loaded in the main view, these would run as a script in the page it shows, or show
        // what is not the site there.
        {"javascript://oakvale.example/%0aalert(1)", site, browser},
        {"javascript://anything/%0aalert(1)", "", browser},
        {"data://oakvale.example/,x", site, browser},
        {"file:///tmp/x?://oakvale.example", site, browser},
        {"ovapp://ovapp.localhost/login.html", "", browser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " with site " + c.site);
        EXPECT_EQ(new_window_target(c.url, c.site), c.target);
    }
}

}  // namespace
}  // namespace ov
