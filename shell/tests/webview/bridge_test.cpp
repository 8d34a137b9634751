// The bridge script in site pages of the real web view, against a stand-in site on loopback.
#include <gtest/gtest.h>

#include "core/build_info.hpp"
#include "desktop.hpp"
#include "main/page/bridge_script.hpp"
#include "main/page/site.hpp"
#include "platform/app_origin.hpp"
#include "test_site.hpp"

namespace ov {
namespace {

// The bridge as the shell makes it for this site address (--url).
std::string bridge_for_url(const std::string& site_url, bool game) {
    return build_bridge_script({.game = game,
                                .must_update = false,
                                .platform = std::string(PLATFORM),
                                .site = browser_site_origin(site_origin(site_url)),
                                .version = std::string(VERSION)});
}

std::string bridge_for(const test::TestSite& site, bool game) {
    return bridge_for_url(site.origin(), game);
}

// Returns once the first "ready" has arrived, so a test that uses this starts with one such
// message already in desktop.texts. Later counts build on that: the next page's message is number
// 2, and a test that expects no further one checks for a size of 1.
void open_site(test::Desktop& desktop, const test::TestSite& site, bool game = false) {
    desktop.open_web_view(
        {.first_url = site.url("/"), .document_script = bridge_for(site, game), .profile_dir = {}});
    desktop.wait_message("ready");
}

// Runs a fetch in the page and returns what the page saw of it, after the bridge has reacted.
Json page_fetch(test::Desktop& desktop, const std::string& call) {
    // Both outcomes are handled in one then() and become plain strings, so a failed request reads
    // as "rejected TypeError" and not as the {"error": ...} object that probe gives for a thrown
    // expression.
    return desktop.probe(call +
                         ".then(function (r) { return 'status ' + r.status; },"
                         " function (e) { return 'rejected ' + e.name; })");
}

TEST(Bridge, ReadyTellsTheShellWhoIsLoggedIn) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site);
    EXPECT_EQ(
        desktop.messages("ready")[0],
        (Json{{"t", "ready"}, {"href", site.url("/")}, {"title", "Site page"}, {"user", "Ann"}}));

    struct Case {
        test::TestSite::Answer me;
        Json expected;  // the message without t, href and title
    };
    // The user is the name when there is one and null when nobody is logged in (a null user or a
    // 401). An account without a name leaves the key out altogether, and a server error gives null
    // plus err, so the shell can tell "logged out" from "unknown".
    const std::vector<Case> cases{
        {{200, R"({"user":{"name":"Bo","id":3}})"}, {{"user", "Bo"}}},
        {{200, R"({"user":null})"}, {{"user", nullptr}}},
        {{401, R"({"error":"no session"})"}, {{"user", nullptr}}},
        {{200, R"({"user":{"id":3}})"}, Json::object()},
        {{500, "<h1>down</h1>", "text/html"}, {{"user", nullptr}, {"err", true}}},
    };
    // Starts at 1 for the message that open_site waited for. The same number names the page and
    // its title, and is then raised to the count awaited: the first case loads /page1 and waits
    // for "ready" number 2.
    std::size_t readies = 1;
    for (const auto& c : cases) {
        const std::string path = "/page" + std::to_string(readies);
        SCOPED_TRACE(c.me.body);
        // The answer has to be in place before load_url, because the new document asks for it
        // while it starts up.
        site.set_me(c.me);
        site.add_page(path, "Page " + std::to_string(readies), "");
        desktop.view().load_url(site.url(path));
        Json expected = c.expected;
        expected["t"] = "ready";
        expected["href"] = site.url(path);
        expected["title"] = "Page " + std::to_string(readies);
        EXPECT_EQ(desktop.wait_message("ready", ++readies), expected);
    }
    EXPECT_FALSE(site.seen("/api/auth/me").empty());
}

// Compares the number of "logout" messages before and after each fetch, and also checks that the
// page still gets its own result, success or rejection, unchanged.
TEST(Bridge, LogoutFollowsTheLogoutAndDeleteRoutesWhateverTheirOutcome) {
    test::TestSite site;
    std::string gone;
    {
        // Lives just long enough to hand out an address. After this block its port has no
        // listener, so a fetch to it fails at the network level and shows that a logout is
        // reported even when the request never succeeds.
        test::TestSite closed;
        gone = closed.origin();
    }
    test::Desktop desktop;
    open_site(desktop, site);
    struct Case {
        std::string call;
        std::string page_sees;
        bool logout;
    };
    // A trailing slash, a query, another origin and a Request object still count as the route.
    // Longer names such as logoutx and deleted do not, so a plain prefix match would fail here. A
    // URL object as the argument is expected to post nothing.
    const std::vector<Case> cases{
        {"fetch('/api/auth/logout')", "status 200", true},
        {"fetch('/api/auth/logout/', {method: 'POST', headers: {'Content-Type': "
         "'application/json'}, body: '{}'})",
         "status 200", true},
        {"fetch('/api/auth/delete', {method: 'POST'})", "status 200", true},
        {"fetch('/api/auth/logout?all=1')", "status 200", true},
        {"fetch(new Request('/api/auth/logout'))", "status 200", true},
        {"fetch('" + gone + "/api/auth/logout')", "rejected TypeError", true},
        {"fetch('/api/auth/logoutx')", "status 200", false},
        {"fetch('/api/auth/deleted')", "status 200", false},
        {"fetch(new URL('/api/auth/logout', location.href))", "status 200", false},
        {"fetch('/api/auth/me')", "status 200", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto before = desktop.messages("logout").size();
        EXPECT_EQ(page_fetch(desktop, c.call), c.page_sees);
        // Read without a further wait: the bridge's post has to reach the shell before the probe
        // answer that ended page_fetch. A post sent later would be missed here and would upset the
        // count of the next case.
        EXPECT_EQ(desktop.messages("logout").size(), before + (c.logout ? 1 : 0));
    }
    // Equality with the whole object shows that the message carries no other key, such as the
    // address or the outcome of the request.
    for (const auto& message : desktop.messages("logout"))
        EXPECT_EQ(message, (Json{{"t", "logout"}}));
}

TEST(Bridge, TicketAnswersCarryStatusAndBody) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site);
    struct Case {
        test::TestSite::Answer ticket;
        int status;
        Json body;  // null: an error text is expected
    };
    // An HTTP error keeps its status and its JSON body. A 200 whose body is not JSON is reported
    // as status 0 with an error text, so a status of 200 implies a body that could be parsed.
    const std::vector<Case> cases{
        {{200, R"({"ticket":"t-1"})"}, 200, Json{{"ticket", "t-1"}}},
        {{403, R"({"error":"forbidden"})"}, 403, Json{{"error", "forbidden"}}},
        {{200, "ticket=t-1", "text/plain"}, 0, nullptr},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket.body);
        site.set_ticket(c.ticket);
        // run_script gives nothing back, so the result is taken from the "ticket" message. The ids
        // run 1, 2, 3 and double as the message count to wait for, which ties every answer to its
        // own request.
        desktop.view().run_script("window.ovNative && window.ovNative._ticket(" +
                                  std::to_string(++id) + ")");
        const Json message = desktop.wait_message("ticket", static_cast<std::size_t>(id));
        EXPECT_EQ(message["id"], id);
        EXPECT_EQ(message["status"], c.status);
        if (c.body.is_null()) {
            // Fatal on purpose: the next line reads the value as a string, which throws for any
            // other JSON type.
            ASSERT_TRUE(message["body"]["error"].is_string()) << message;
            // Compares just the error's name, since the wording after it belongs to the script
            // engine.
            EXPECT_TRUE(message["body"]["error"].get<std::string>().starts_with("SyntaxError"))
                << message;
            EXPECT_EQ(message["body"].size(), 1u);
        } else {
            EXPECT_EQ(message["body"], c.body);
        }
    }
}

TEST(Bridge, WithoutTheGameViewPlayPostsNothing) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site, /*game=*/false);
    // The functions exist without the game view too, so a page can call play without testing for
    // it first; the game flag is what tells the page that it would have no effect.
    EXPECT_EQ(desktop.probe("[ovNative.api, ovNative.version, ovNative.platform,"
                            " ovNative.mustUpdate, ovNative.game, typeof ovNative.play,"
                            " typeof ovNative._ticket, typeof ovNative._emit]"),
              Json::array({1, std::string(VERSION), std::string(PLATFORM), false, false, "function",
                           "function", "function"}));
    desktop.probe("ovNative.play({level: 2})");
    desktop.press_key(GDK_KEY_F9);
    // A round trip through the page after the key press, then a short run of the loop: a wrongly
    // posted "play" gets time to arrive before the check that there is none.
    desktop.probe("1");
    desktop.run_for(0.3);
    EXPECT_TRUE(desktop.messages("play").empty());

    // Events come back as "ov-native", also through the shell's own unguarded scripts.
    desktop.probe(
        "window.got = [], addEventListener('ov-native', function (e) {"
        " got.push(e.detail); })");
    // These go through run_script, as the shell sends them, and not through probe. The probe of
    // "got" below then reads what the listener collected, in order.
    desktop.view().run_script("window.ovNative._emit({t:'ticket-error',status:403})");
    desktop.view().run_script("window.ovNative._emit({t:'game-end'})");
    EXPECT_EQ(desktop.probe("got"),
              Json::parse(R"([{"t":"ticket-error","status":403},{"t":"game-end"}])"));
}

TEST(Bridge, WithTheGameViewPlayAndF9PostPlay) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site, /*game=*/true);
    EXPECT_EQ(desktop.probe("ovNative.game"), true);
    // A missing argument, a number and null all have to come out as an empty opts object, so the
    // receiver can count on an object in every "play" message.
    for (const std::string call : {"ovNative.play()", "ovNative.play({level: 2, mode: 'duel'})",
                                   "ovNative.play(0)", "ovNative.play(null)"})
        desktop.probe(call);
    desktop.press_key(GDK_KEY_F9);
    desktop.press_key(GDK_KEY_F9);
    // Four calls and two key presses make six messages; waiting for the sixth means the earlier
    // ones are in as well.
    desktop.wait_message("play", 6);

    std::vector<std::string> posted;
    // The raw texts are compared instead of parsed JSON, which also pins the key order and the
    // spacing. The prefix leaves out the "ready" message and the probe answers.
    for (const auto& text : desktop.texts)
        if (text.text.starts_with("{\"t\":\"play\"")) posted.push_back(text.text);
    EXPECT_EQ(posted,
              (std::vector<std::string>{
                  R"({"t":"play","opts":{}})", R"({"t":"play","opts":{"level":2,"mode":"duel"}})",
                  R"({"t":"play","opts":{}})", R"({"t":"play","opts":{}})",
                  R"({"t":"play","opts":{"test":true}})", R"({"t":"play","opts":{"test":true}})"}));
}

// As after a run of the game view: once the view shows again, the page hears the keyboard.
TEST(Bridge, F9WorksAgainAfterTheViewWasHiddenAndShown) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site, /*game=*/true);
    desktop.view().set_visible(false);
    // Lets GTK and the web engine act on the hiding before the view is shown again; without it the
    // two calls could pass as no change at all.
    desktop.run_for(0.3);
    desktop.view().set_visible(true);
    desktop.press_key(GDK_KEY_F9);
    EXPECT_EQ(desktop.wait_message("play"), Json::parse(R"({"t":"play","opts":{"test":true}})"));
}

TEST(Bridge, ASecondRunOfTheScriptChangesNothing) {
    test::TestSite site;
    test::Desktop desktop;
    open_site(desktop, site);
    // The mark shows whether the object was replaced. The second script is built with game set to
    // true, so a rerun that took effect would show either in the lost mark or in the changed flag.
    desktop.probe("ovNative.mark = 7");
    desktop.view().run_script(bridge_for(site, /*game=*/true));
    EXPECT_EQ(desktop.probe("[ovNative.mark, ovNative.game]"), Json::array({7, false}));
    // If the second run had wrapped fetch again, this one call would post two logouts. The wait
    // after it gives a second message time to show up.
    page_fetch(desktop, "fetch('/api/auth/logout')");
    desktop.run_for(0.5);
    EXPECT_EQ(desktop.messages("logout").size(), 1u);
    EXPECT_EQ(desktop.messages("ready").size(), 1u);
}

TEST(Bridge, DefinesNothingOnAnotherPortOrTheLoginPage) {
    test::TestSite site;
    test::TestSite other_port;
    test::Desktop desktop;
    open_site(desktop, site);
    // A built-in function turned into a string contains "[native code]", while a script's
    // replacement shows its own source. This tells whether fetch was left alone on the page.
    const std::string untouched =
        "[typeof window.ovNative, /\\[native code\\]/.test(String(window.fetch))]";
    for (const std::string& url : {other_port.url("/"), platform::app_page_url("login.html")}) {
        SCOPED_TRACE(url);
        // Waits by probing, since no "ready" is expected from these pages.
        desktop.load_and_wait(url);
        EXPECT_EQ(desktop.probe(untouched), Json::array({"undefined", true}));
    }
    EXPECT_EQ(desktop.messages("login-ready").size(), 1u);
    desktop.run_for(0.3);
    // The one message is from open_site; neither of the two later pages may add to it.
    EXPECT_EQ(desktop.messages("ready").size(), 1u);
    EXPECT_TRUE(other_port.seen("/api/auth/me").empty());
}

// The site is its origin, scheme included, as the shell's own rules have it: an http page on
// the host and port of an https site is not the site.
TEST(Bridge, DefinesItselfOnlyOnTheSitesExactOrigin) {
    test::TestSite site;  // serves http
    struct Case {
        std::string site_url;  // the shell's --url
        std::string defined;   // typeof window.ovNative in the stand-in's page
    };
    const std::vector<Case> cases{
        {"https://" + site.host(), "undefined"},
        {"HTTP://" + site.host() + "/", "object"},
        {"http://localhost:" + site.host().substr(site.host().find(':') + 1), "undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site_url);
        // The document script is fixed when the view is opened, so each case needs a desktop of
        // its own. open_site would not do here: it waits for a "ready" that the "undefined" cases
        // never post.
        test::Desktop desktop;
        desktop.open_web_view({.first_url = site.url("/"),
                               .document_script = bridge_for_url(c.site_url, false),
                               .profile_dir = {}});
        desktop.load_and_wait(site.url("/"));
        EXPECT_EQ(desktop.probe("typeof window.ovNative"), c.defined);
    }
}

}  // namespace
}  // namespace ov
