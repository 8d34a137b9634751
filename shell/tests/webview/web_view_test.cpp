// The web view's own mechanics: who can post, new windows, headers, the profile.
#include <gtest/gtest.h>

#include "desktop.hpp"
#include "main/page/web_view_rules.hpp"
#include "test_site.hpp"

namespace ov {
namespace {

// A child frame that tries every way to the shell it might have, then tells its parent.
constexpr const char* CHILD_ATTEMPTS = R"(<script>
var tried = [typeof window.ipc];
try { parent.ipc.postMessage('{"t":"login","join":false}'); tried.push('posted'); }
catch (e) { tried.push('blocked'); }
try { parent.dispatchEvent(new CustomEvent('ovshell:ipc', {detail: '{"t":"login"}'}));
      tried.push('raised'); }
catch (e) { tried.push('blocked'); }
tried.push(typeof (window.webkit && window.webkit.messageHandlers &&
                   window.webkit.messageHandlers.ovipc));
parent.postMessage(JSON.stringify(tried), '*');
</script>)";

TEST(WebView, OnlyTopLevelDocumentsOfTheAppAndTheSiteAreHeard) {
    test::TestSite site;
    // A second loopback address gives another origin, so the frame below is a foreign one to the
    // site's page.
    test::TestSite outside("127.0.0.2");
    outside.add_page("/child", "child", CHILD_ATTEMPTS);
    // The page collects what its frame reports, so the probes can read it from the top-level
    // document.
    site.add_page("/frames", "frames",
                  "<script>window.children = []; addEventListener('message', function (e) {"
                  " children.push(JSON.parse(e.data)); });</script><iframe src=\"" +
                      outside.url("/child") + "\"></iframe>");
    test::Desktop desktop;
    desktop.open_web_view(
        {.first_url = site.url("/frames"), .document_script = {}, .profile_dir = {}});
    // The child reports once, after all its attempts, so one entry means that they are over.
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.try_probe("children.length", 1) == 1; }));
    // In order: the frame has no window.ipc; the browser's origin rules make both reaches into the
    // parent throw; and the frame sees no ovipc handler either.
    EXPECT_EQ(desktop.probe("children[0]"),
              Json::array({"undefined", "blocked", "blocked", "undefined"}));
    // window.ipc cannot be replaced or changed by the page.
    EXPECT_EQ(desktop.probe("(function () { try { window.ipc = null; } catch (e) {}"
                            " try { delete window.ipc; } catch (e) {}"
                            " try { window.ipc.postMessage = null; } catch (e) {}"
                            " return [Object.isFrozen(window.ipc), typeof window.ipc.postMessage];"
                            " })()"),
              Json::array({true, "function"}));

    // As a top-level document the same page is its own parent, so its script now finds window.ipc
    // and posts. That is the first of the two login texts counted at the end; the probe on the
    // next line posts the second.
    desktop.load_and_wait(outside.url("/child"));
    desktop.probe("window.ipc.postMessage('{\"t\":\"login\",\"join\":false}')");
    desktop.load_and_wait(site.url("/frames"));

    // Each text arrives with the address of the document that posted it, and only the site's
    // are taken; the outside page's text, though posted from a top-level document, is dropped.
    std::vector<std::string> taken;
    for (const auto& posted : desktop.texts) {
        // The slash ends the port number: without it an origin ending in :4000 would also match an
        // address on port 40001.
        const bool from_site = posted.url.starts_with(site.origin() + "/");
        const bool from_outside = posted.url == outside.url("/child");
        EXPECT_TRUE(from_site || from_outside) << posted.url;
        // The rule under test must agree with the plain address comparison for each text, the
        // probes' answers included.
        EXPECT_EQ(accept_page_message(posted.url, site.origin()), from_site) << posted.url;
        if (from_site && !posted.text.starts_with("{\"t\":\"probe\"")) taken.push_back(posted.text);
    }
    // The site's page posts nothing itself, so any text left here would be one its frame had got
    // through under the site's address.
    EXPECT_TRUE(taken.empty());
    // The outside page did reach the handler (its own script and the probe's post), so the
    // rule above was put to the test.
    EXPECT_EQ(std::ranges::count(desktop.texts, std::string(R"({"t":"login","join":false})"),
                                 &test::PostedText::text),
              2);
}

TEST(WebView, NewWindowRequestsAreHandedOverAndNoWindowOpens) {
    test::TestSite site;
    // One link leads off the site and one is relative, to see both handed over as absolute
    // addresses.
    site.add_page("/links", "links",
                  "<a id=\"out\" href=\"https://outside.example/x\" target=\"_blank\">out</a>"
                  "<a id=\"in\" href=\"/news\" target=\"_blank\">in</a>");
    test::Desktop desktop;
    desktop.open_web_view({.first_url = site.url("/"), .document_script = {}, .profile_dir = {}});
    desktop.load_and_wait(site.url("/links"));
    desktop.probe("document.getElementById('out').click()");
    desktop.probe("document.getElementById('in').click()");
    // The comparison gives the probe a plain boolean to send back in place of a window object.
    desktop.probe("window.open('/play?x=1') === null");
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.new_windows.size() == 3; }, 10));
    // The requests come in the order they were made, and the relative addresses are resolved
    // against the site.
    EXPECT_EQ(desktop.new_windows,
              (std::vector<std::string>{"https://outside.example/x", site.url("/news"),
                                        site.url("/play?x=1")}));
    // Time for a window or a navigation that should not happen to show itself before the checks.
    desktop.run_for(0.3);
    EXPECT_EQ(desktop.probe("location.pathname"), "/links");
    // The caller owns the list but not the widgets in it, so only the list is freed below.
    // Toplevels that are not visible are passed over, since only a window on the screen would be a
    // failure.
    GList* windows = gtk_window_list_toplevels();
    int shown = 0;
    for (GList* window = windows; window != nullptr; window = window->next)
        shown += gtk_widget_get_visible(GTK_WIDGET(window->data)) ? 1 : 0;
    g_list_free(windows);
    EXPECT_EQ(shown, 1);
}

// Only a request made while the player clicks says so: a page that opens windows on its own,
// at once or later, is told apart from a click on a link.
TEST(WebView, NewWindowRequestsTellWhetherThePlayerAskedForThem) {
    test::TestSite site;
    // The link fills the width and 400 pixels of height, so a click at 100, 100 hits it whatever
    // the fonts. The script asks for one window while the page loads and for another from a timer.
    site.add_page("/popups", "popups",
                  "<a id=\"out\" href=\"https://outside.example/click\" target=\"_blank\""
                  " style=\"display:block;width:100%;height:400px\">out</a>"
                  "<script>window.open('https://outside.example/load');"
                  " setTimeout(function () { window.open('https://outside.example/timer'); }, 0);"
                  "</script>");
    test::Desktop desktop;
    desktop.open_web_view(
        {.first_url = site.url("/popups"), .document_script = {}, .profile_dir = {}});
    // Both of the page's own requests are in before the click, which fixes the order compared
    // below.
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.new_window_requests.size() == 2; }));
    desktop.probe("1");  // the page has painted and takes input
    // A real pointer click is needed: a click() from a script would not count as the player's
    // doing.
    desktop.click(100, 100);
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.new_window_requests.size() == 3; }, 10));
    EXPECT_EQ(desktop.new_window_requests,
              (std::vector<platform::NewWindowRequest>{
                  {.url = "https://outside.example/load", .user_gesture = false},
                  {.url = "https://outside.example/timer", .user_gesture = false},
                  {.url = "https://outside.example/click", .user_gesture = true}}));
}

// A frame of another origin asks for new windows on script addresses naming the site's host;
// handled as the shell handles new windows, none of them runs in the site's page.
TEST(WebView, AFrameCannotScriptTheSitesPageThroughANewWindow) {
    test::TestSite site;
    test::TestSite outside("127.0.0.2");
    // Read as a script, the part from // to the end of its line is a comment, and %0a decodes to
    // the line break that ends it, so the post after it is what would run. Read as an address, it
    // names the site's host, so a rule that looked at the host alone would take it for one of the
    // site's.
    const std::string script =
        "javascript://" + site.host() + "/%0awindow.ipc.postMessage('from-frame')";
    // The frame asks twice, by a link and by window.open, since the two can reach the shell in
    // different ways.
    outside.add_page("/child", "child",
                     "<a id=\"a\" target=\"_blank\" href=\"" + script +
                         "\">x</a><script>document.getElementById('a').click();"
                         " window.open(\"" +
                         script + "\");</script>");
    site.add_page("/frames", "frames", "<iframe src=\"" + outside.url("/child") + "\"></iframe>");
    test::Desktop desktop;
    desktop.open_web_view(
        {.first_url = site.url("/frames"), .document_script = {}, .profile_dir = {}});
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.new_windows.size() == 2; }));
    for (const auto& url : desktop.new_windows) {
        EXPECT_TRUE(url.starts_with("javascript://" + site.host() + "/")) << url;
        // Only an address meant for the main view is loaded, so a wrong verdict from
        // new_window_target would run the script in the site's page and fail the checks below.
        if (new_window_target(url, site.origin()) == NewWindowTarget::MainView)
            desktop.view().load_url(url);
    }
    EXPECT_EQ(desktop.probe("location.href"), site.url("/frames"));
    // Gives a text that was posted after all the time to arrive before it is counted.
    desktop.run_for(0.5);
    EXPECT_EQ(std::ranges::count(desktop.texts, std::string("from-frame"), &test::PostedText::text),
              0);
}

TEST(WebView, ExtraHeadersGoWithThatOneRequestOnly) {
    test::TestSite site;
    // The image makes the page send a request of its own, which must not inherit the extra
    // headers. No such image exists, but the site records a request before it answers 404.
    site.add_page("/handoff", "handoff", "<img src=\"/pixel.png\">");
    test::Desktop desktop;
    desktop.open_web_view({.first_url = site.url("/"), .document_script = {}, .profile_dir = {}});
    desktop.load_and_wait(site.url("/"));
    desktop.view().load_url_with_headers(site.url("/handoff"),
                                         {{"Authorization", "Bearer tok-1"}, {"X-Ov-Test", "yes"}});
    // The image is requested only once the page itself has arrived, so the hand-off request is
    // recorded by then.
    ASSERT_TRUE(desktop.wait_for([&] { return !site.seen("/pixel.png").empty(); }));
    desktop.view().load_url(site.url("/"));
    ASSERT_TRUE(desktop.wait_for([&] { return site.seen("/").size() >= 2; }));

    const auto handoff = site.seen("/handoff");
    // Exactly one request: the page must not also be fetched a second time without the headers.
    // The assertion also guards the index below.
    ASSERT_EQ(handoff.size(), 1u);
    EXPECT_EQ(handoff[0].headers.at("Authorization"), "Bearer tok-1");
    EXPECT_EQ(handoff[0].headers.at("X-Ov-Test"), "yes");
    for (const auto& later : {site.seen("/pixel.png").at(0), site.seen("/").back()}) {
        EXPECT_FALSE(later.headers.contains("Authorization")) << later.path;
        EXPECT_FALSE(later.headers.contains("X-Ov-Test")) << later.path;
    }
}

// The session hand-off's answer is a redirect to the site's start page: the headers (the
// bearer token among them) must not go along, while the cookie it sets must.
TEST(WebView, ExtraHeadersDoNotFollowARedirect) {
    test::TestSite site;
    test::TestSite other("127.0.0.2");
    site.add_page("/home", "home", "");
    site.add_page("/start", "start", "");
    other.add_page("/away", "away", "");
    // lands_on is a reference, so each case reads the site's current list of requests and not a
    // copy from before the load.
    struct Case {
        std::string to;
        const test::TestSite& lands_on;
        std::string path;
        std::string landed_url;
    };
    // The three forms of target: an absolute address on the same site, a path alone, and an
    // address on another origin.
    const std::vector<Case> cases{
        {site.url("/home"), site, "/home", site.url("/home")},
        {"/start", site, "/start", site.url("/start")},
        {other.url("/away"), other, "/away", other.url("/away")},
    };
    test::Desktop desktop;
    desktop.open_web_view({.first_url = site.url("/"), .document_script = {}, .profile_dir = {}});
    desktop.load_and_wait(site.url("/"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // The sites keep their requests across all cases, so each case compares with the counts
        // from before its own load.
        const auto redirects = site.seen("/redirect").size();
        const auto landings = c.lands_on.seen(c.path).size();
        desktop.view().load_url_with_headers(
            site.url("/redirect?to=" + c.to),
            {{"Authorization", "Bearer tok-1"}, {"X-Ov-Test", "yes"}});
        // The page is being replaced meanwhile and may not answer, so the address is tried
        // repeatedly until the redirect has landed.
        ASSERT_TRUE(desktop.wait_for(
            [&] { return desktop.try_probe("location.href", 1) == c.landed_url; }));
        const auto sent = site.seen("/redirect");
        // One more request shows that the load was not repeated; the two checks after it show that
        // the first hop did carry the headers.
        ASSERT_EQ(sent.size(), redirects + 1);
        EXPECT_EQ(sent.back().headers.at("Authorization"), "Bearer tok-1");
        EXPECT_EQ(sent.back().headers.at("X-Ov-Test"), "yes");
        const auto landed = c.lands_on.seen(c.path);
        ASSERT_EQ(landed.size(), landings + 1);
        EXPECT_FALSE(landed.back().headers.contains("Authorization"));
        EXPECT_FALSE(landed.back().headers.contains("X-Ov-Test"));
        // Comparing addresses tells which site was landed on. The cookie belongs to the host that
        // set it, so it is expected only where the redirect stays on that site. The whole header
        // is compared, so no other cookie may be there.
        if (&c.lands_on == &site) {
            EXPECT_EQ(landed.back().headers.at("Cookie"), "ovredirected=1");
        }
    }
}

TEST(WebView, TheProfileKeepsCookiesUntilTheBrowsingDataIsCleared) {
    test::TestSite site;
    test::TempDir data;
    const auto profile = data / "webview";
    // Reads the newest request for the path. "(no request)" is kept apart from the empty string,
    // so a load that never reached the site is not taken for one without a cookie.
    const auto cookie_of = [&](const std::string& path) {
        const auto seen = site.seen(path);
        if (seen.empty()) return std::string("(no request)");
        const auto cookie = seen.back().headers.find("Cookie");
        return cookie == seen.back().headers.end() ? std::string() : cookie->second;
    };
    // Declared after the temporary directory, so it is destroyed first, while the directory object
    // still exists.
    test::Desktop desktop;
    desktop.open_web_view(
        {.first_url = site.url("/"), .document_script = {}, .profile_dir = profile});
    desktop.load_and_wait(site.url("/set-cookie"));
    EXPECT_EQ(site.seen("/set-cookie").size(), 1u);
    desktop.load_and_wait(site.url("/"));
    EXPECT_EQ(cookie_of("/"), "ovtestcookie=kept");
    desktop.close_web_view();
    // The cookie reaches the disk some time after the response, so the file is searched for its
    // name until it is there. Opening the profile again earlier could find it without the cookie.
    EXPECT_TRUE(desktop.wait_for(
        [&] {
            return test::read_file(profile / "cookies.sqlite").find("ovtestcookie") !=
                   std::string::npos;
        },
        10));

    desktop.open_web_view(
        {.first_url = site.url("/"), .document_script = {}, .profile_dir = profile});
    // A path not used before, so the cookie read next can only come from a request by the second
    // view.
    site.add_page("/again", "again", "");
    desktop.load_and_wait(site.url("/again"));
    EXPECT_EQ(cookie_of("/again"), "ovtestcookie=kept");

    // Clearing may still be under way when this returns, hence the repeated loads below.
    desktop.view().clear_browsing_data();
    int round = 0;
    EXPECT_TRUE(desktop.wait_for(
        [&] {
            // Each try loads a new path, /cleared1, then /cleared2 and so on, so its result comes
            // from its own request and not from an earlier one. A try that never reached the site
            // gives "(no request)", which is not empty, so the wait goes on.
            const std::string path = "/cleared" + std::to_string(++round);
            site.add_page(path, "cleared", "");
            desktop.load_and_wait(site.url(path));
            return cookie_of(path).empty();
        },
        10));
    // A failure here has been a load right after the view was made that never reached the site.
    if (HasFailure()) {
        // Lists the paths in the order of arrival, which shows which of the loads is absent.
        std::string paths;
        for (const auto& request : site.seen())
            paths += request.path + " ";
        ADD_FAILURE() << "the site saw, in order: " << paths;
    }
}

}  // namespace
}  // namespace ov
