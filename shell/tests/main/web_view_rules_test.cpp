/*
 * Puts two tables of addresses through the rules that decide whose page messages are heard and
 * where a new window opens. A row pairs a URL with the site host and the verdict expected for
 * them. The first rule is the stricter one: scheme, host and port have to fit. The second table
 * expects the main view even where the site host only begins a longer host name or sits in the
 * query.
 */
#include "main/web_view_rules.hpp"

#include <gtest/gtest.h>

#include "platform/app_origin.hpp"

namespace ov {
namespace {

TEST(PageMessageSender, OnlyTheAppOriginAndTheSiteHostAreHeard) {
    struct Case {
        std::string url;
        std::string site_host;
        bool accepted;
    };
    // Made a string so that rows can append to it: with ":8080" added it is another origin and is
    // refused.
    const std::string app(platform::APP_ORIGIN);
    const std::vector<Case> cases{
        {app + "/login.html", "oakvale.example", true},
        {app + "/", "", true},
        {app + ":8080/login.html", "oakvale.example", false},
        {"ovapp://other.localhost/login.html", "oakvale.example", false},
        {"https://oakvale.example/", "oakvale.example", true},
        {"https://oakvale.example", "oakvale.example", true},
        {"https://oakvale.example?x=1", "oakvale.example", true},
        {"http://127.0.0.1:8080/play#x", "127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/play", "127.0.0.1:8080", false},
        {"https://oakvale.example:8443/", "oakvale.example", false},
        {"https://oakvale.example.evil.test/", "oakvale.example", false},
        {"https://oakvale.example@evil.test/", "oakvale.example", false},
        {"https://evil.test/?next=https://oakvale.example/", "oakvale.example", false},
        {"https://evil.test/", "", false},
        {"about:blank", "", false},
        {"file:///home/x/page.html", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " with site host " + c.site_host);
        EXPECT_EQ(accept_page_message(c.url, c.site_host), c.accepted);
    }
}

TEST(NewWindowRequest, SiteAddressesStayInTheMainViewAndTheRestGoToTheBrowser) {
    struct Case {
        std::string url;
        std::string site_host;
        NewWindowTarget target;
    };
    // An empty site host sends an https address to the main view, but mailto, the empty address
    // and the app's own scheme still go to the browser.
    const std::vector<Case> cases{
        {"https://oakvale.example/news", "oakvale.example", NewWindowTarget::MainView},
        {"https://discord.example/login", "oakvale.example", NewWindowTarget::Browser},
        {"mailto:help@oakvale.example", "oakvale.example", NewWindowTarget::Browser},
        {"https://x.test/?back=https://oakvale.example/", "oakvale.example",
         NewWindowTarget::MainView},
        {"https://oakvale.example.evil.test/", "oakvale.example", NewWindowTarget::MainView},
        {"https://anything.test/", "", NewWindowTarget::MainView},
        {"mailto:someone", "", NewWindowTarget::Browser},
        {"", "", NewWindowTarget::Browser},
        // Loaded in the main view, these would run as a script in the page it shows, or show
        // what is not the site there.
        {"javascript://oakvale.example/%0aalert(1)", "oakvale.example", NewWindowTarget::Browser},
        {"javascript://anything/%0aalert(1)", "", NewWindowTarget::Browser},
        {"data://oakvale.example/,x", "oakvale.example", NewWindowTarget::Browser},
        {"file:///tmp/x?://oakvale.example", "oakvale.example", NewWindowTarget::Browser},
        {"ovapp://ovapp.localhost/login.html", "", NewWindowTarget::Browser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " with site host " + c.site_host);
        EXPECT_EQ(new_window_target(c.url, c.site_host), c.target);
    }
}

}  // namespace
}  // namespace ov
