// The embedded login page in the real web view.
#include <gtest/gtest.h>

#include "desktop.hpp"

namespace ov {
namespace {

constexpr std::size_t ESCAPE = 2;

// offsetParent is null for an element hidden with display: none, so the result is the ids of the
// displayed buttons in document order. It is a bare expression with no semicolon, because shown()
// below also embeds it in an array literal.
const std::string VISIBLE_BUTTONS =
    "Array.from(document.querySelectorAll('button')).filter(function (b) {"
    " return b.offsetParent !== null; }).map(function (b) { return b.id; })";

// JSON is a valid script literal, so the state goes into the call as it is. When the page has not
// yet defined ovLogin the guard turns the call into a silent no-op, which is why each test waits
// for login-ready first.
void set_state(test::Desktop& desktop, const Json& state) {
    desktop.view().run_script("window.ovLogin && window.ovLogin.set(" + compact_json(state) + ")");
}

TEST(LoginPage, StartsInCheckWithItsTextsFontsAndLogo) {
    test::Desktop desktop;
    desktop.open_web_view();
    desktop.wait_message("login-ready");
    EXPECT_EQ(desktop.probe(VISIBLE_BUTTONS), Json::array());
    EXPECT_EQ(desktop.probe("[document.title, document.querySelector('h1').textContent,"
                            " document.querySelector('.lead').textContent,"
                            " document.getElementById('error').textContent,"
                            " document.getElementById('version').textContent]"),
              Json::array({"Oakvale", "Oakvale",
                           "Your Oakvale account is your Discord account. New players get one "
                           "with their first login.",
                           "", ""}));
    // Fonts and logo come from the app scheme with their types, or they would not load.
    EXPECT_EQ(desktop.probe("Promise.all(['700 64px \"Saira Extra Condensed\"',"
                            " '600 18px \"Saira Extra Condensed\"', '16px \"Exo 2\"']"
                            ".map(function (f) { return document.fonts.load(f); }))"
                            ".then(function (l) { return l.map(function (faces) {"
                            " return faces.map(function (face) { return face.status; }); }); })"),
              Json::parse(R"([["loaded"],["loaded"],["loaded"]])"));
    // naturalWidth stays 0 until an image has loaded and decoded, so a positive width proves more
    // than the presence of the element.
    EXPECT_EQ(desktop.probe("[document.querySelector('.logo').naturalWidth > 0,"
                            " document.querySelector('.logo').alt]"),
              Json::array({true, "RU-VARAZED"}));
    // The name is resolved against the page's own address. The fetch has to complete with a 404
    // and an empty body; a rejected fetch would have no status to compare.
    EXPECT_EQ(
        desktop.probe("fetch('Login.html').then(function (r) { return r.text().then("
                      "function (t) { return [r.status, r.headers.get('Content-Type'), t]; });"
                      " })"),
        Json::array({404, "text/plain", ""}));
    desktop.screenshot("login-check");
    // The probes above post texts of their own, yet messages() must list login-ready alone: the
    // page posts nothing else unprompted.
    EXPECT_EQ(desktop.messages(), (std::vector<Json>{Json{{"t", "login-ready"}}}));
}

TEST(LoginPage, SetSwitchesTheStateAndFocusesTheLoginButton) {
    test::Desktop desktop;
    desktop.open_web_view();
    desktop.wait_message("login-ready");
    // One script reads all four values, so they belong to the same moment. The tests below index
    // the result: 0 buttons, 1 focused id, 2 error, 3 version.
    const auto shown = [&] {
        return desktop.probe("[" + VISIBLE_BUTTONS +
                             ", document.activeElement.id,"
                             " document.getElementById('error').textContent,"
                             " document.getElementById('version').textContent]");
    };
    // Builds the array in the order shown() returns it, so that a single comparison covers all
    // four values.
    const auto expect = [](Json buttons, std::string focus, std::string error,
                           std::string version) {
        return Json::array(
            {std::move(buttons), std::move(focus), std::move(error), std::move(version)});
    };
    const Json start_buttons = Json::array({"login", "join"});
    const Json wait_buttons = Json::array({"reopen", "cancel"});
    const std::string error = "The login did not finish. Try again.";

    // The version is passed bare and displayed with a "v" in front: 0.33.47 becomes v0.33.47.
    set_state(desktop, {{"state", "start"}, {"version", "0.33.47"}});
    EXPECT_EQ(shown(), expect(start_buttons, "login", "", "v0.33.47"));
    desktop.screenshot("login-start");

    set_state(desktop, {{"state", "wait"}});
    EXPECT_EQ(shown()[0], wait_buttons);
    desktop.screenshot("login-wait");

    set_state(desktop, {{"error", error}});  // an error alone leaves the state
    EXPECT_EQ(shown()[0], wait_buttons);
    EXPECT_EQ(shown()[2], error);
    // The alert role makes assistive software announce the text when it changes.
    EXPECT_EQ(desktop.probe("document.getElementById('error').getAttribute('role')"), "alert");

    // State and error apply together in one call. The version is not passed here, so the one from
    // the first call must still be displayed.
    set_state(desktop, {{"state", "start"}, {"error", error}});
    EXPECT_EQ(shown(), expect(start_buttons, "login", error, "v0.33.47"));
    desktop.screenshot("login-error");

    // Null, false and the empty string each clear the error. It is set again before each of them,
    // or the second and third rounds would start from a text that is already empty.
    for (const Json& cleared : {Json(nullptr), Json(false), Json("")}) {
        set_state(desktop, {{"error", error}});
        set_state(desktop, {{"error", cleared}});
        EXPECT_EQ(shown()[2], "") << cleared;
    }
    // Unlike an empty error, an empty version changes nothing: v0.33.47 stays.
    set_state(desktop, {{"state", "check"}, {"version", ""}});
    EXPECT_EQ(shown()[0], Json::array());
    EXPECT_EQ(shown()[3], "v0.33.47");
    // An unknown state name falls back to the start buttons. The page comes from check, which
    // displays none, so the fallback is visible.
    set_state(desktop, {{"state", "other"}});
    EXPECT_EQ(shown()[0], start_buttons);
}

// Five presses in all: one in check, one in start, two in wait and one in start again. Only the
// two in wait may post login-cancel, while the window reports all five.
TEST(LoginPage, EscapeCancelsOnlyWhileWaiting) {
    test::Desktop desktop;
    desktop.open_web_view();
    desktop.wait_message("login-ready");
    const auto press_escape = [&] {
        desktop.press_key(GDK_KEY_Escape);
        desktop.probe("1");  // the page has handled the key
    };
    press_escape();  // check
    set_state(desktop, {{"state", "start"}});
    press_escape();
    EXPECT_TRUE(desktop.messages("login-cancel").empty());

    // Posting login-cancel does not move the page out of wait, so the second press posts again.
    set_state(desktop, {{"state", "wait"}});
    press_escape();
    press_escape();
    EXPECT_TRUE(desktop.wait_for([&] { return desktop.messages("login-cancel").size() == 2; }, 5));
    set_state(desktop, {{"state", "start"}});
    press_escape();
    // A message that must not come cannot be waited for, so the loop runs on for a while before
    // the count is checked.
    desktop.run_for(0.3);
    EXPECT_EQ(desktop.messages("login-cancel").size(), 2u);
    // The window reports each press once, though the page saw it too.
    EXPECT_EQ(test::count_of(desktop.events, ESCAPE), 5u);
}

TEST(LoginPage, ButtonsPostTheirMessages) {
    test::Desktop desktop;
    desktop.open_web_view();
    desktop.wait_message("login-ready");
    set_state(desktop, {{"state", "start"}});
    // The answer to this probe shows that the page has run the script before it, so the login
    // button has the focus when Return arrives.
    desktop.probe("document.activeElement.id");
    desktop.press_key(GDK_KEY_Return);  // the focused log-in button, from the keyboard
    desktop.wait_message("login");
    desktop.probe("document.getElementById('join').click()");
    // Reopen and cancel are the buttons of the wait state, so the page is switched before they are
    // clicked.
    set_state(desktop, {{"state", "wait"}});
    desktop.probe("document.getElementById('reopen').click()");
    desktop.probe("document.getElementById('cancel').click()");
    // Cancel is clicked last, so once its message is here the earlier ones are expected in the
    // list too.
    desktop.wait_message("login-cancel");

    // The raw texts are compared, so key order and spacing count as well. The probes' own answers
    // share the list and are left out by their prefix.
    std::vector<std::string> posted;
    for (const auto& text : desktop.texts)
        if (!text.text.starts_with("{\"t\":\"probe\"")) posted.push_back(text.text);
    EXPECT_EQ(posted,
              (std::vector<std::string>{R"({"t":"login-ready"})", R"({"t":"login","join":false})",
                                        R"({"t":"login","join":true})", R"({"t":"login-reopen"})",
                                        R"({"t":"login-cancel"})"}));
}

}  // namespace
}  // namespace ov
