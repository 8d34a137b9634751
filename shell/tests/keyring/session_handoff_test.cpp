// The hand-off between the shell's session and the site's, with a recording web view and the
// real credential store.
#include "auth/session_handoff.hpp"

#include <gtest/gtest.h>

#include "auth/keyring_credential_store.hpp"
#include "core/build_info.hpp"

namespace ov {
namespace {

// Every call the code under test makes on the web view, in order, as text.
class RecordingWebView final : public platform::WebView {
public:
    std::vector<std::string> calls;
    // One entry for each load_url_with_headers call and none for the other calls, so an index here
    // does not match an index in calls.
    std::vector<std::vector<platform::HttpHeader>> headers;

    void run_script(const std::string& script) override { calls.push_back("script " + script); }
    void load_url(const std::string& url) override { calls.push_back("load " + url); }
    void load_url_with_headers(const std::string& url,
                               const std::vector<platform::HttpHeader>& with) override {
        calls.push_back("load with headers " + url);
        headers.push_back(with);
    }
    void clear_browsing_data() override { calls.push_back("clear browsing data"); }
    void set_visible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
    void set_bounds(platform::LogicalRect) override { calls.push_back("bounds"); }
};

const std::string SITE = "https://play.oakvale.example";

// A token goes out only if it can stand in one header value. A tab, printable ASCII and the empty
// string pass; a line feed, a carriage return, NUL, DEL or a non-ASCII byte drops the whole
// header. The page is loaded in both cases, so a refused token shows as an empty header list.
TEST(SessionHandoff, BearerHeaderOnlyWhenTheTokenIsAValidHeaderValue) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"abc.DEF-123_~!", true},
        {"with\ttab", true},
        {"", true},
        {"two\nlines", false},
        {"cr\r", false},
        {"nul" + std::string(1, '\0'), false},
        {"del\x7F", false},
        {"\xC3\xA9t\xC3\xA9", false},
    };
    for (const auto& [token, sent] : cases) {
        RecordingWebView view;
        hand_off_session(view, SITE, token);
        // Must stop the test on a mismatch: without the one load with headers, headers would be
        // empty and headers[0] below would read past its end.
        ASSERT_EQ(view.calls, std::vector<std::string>{"load with headers " + SITE +
                                                       "/api/auth/app-session/?next=/"});
        // For the empty token this expects "Bearer " with its trailing space, so an empty token
        // still counts as sent.
        const std::vector<platform::HttpHeader> expected =
            sent ? std::vector<platform::HttpHeader>{{"Authorization", "Bearer " + token}}
                 : std::vector<platform::HttpHeader>{};
        EXPECT_EQ(view.headers[0], expected) << testing::PrintToString(token);
    }
}

TEST(SessionHandoff, ShowLoginForgetsTheTokenAndLoadsTheLoginPage) {
    const auto store = make_credential_store();
    // The second pass has nothing stored, as the first one wiped the token, so it also covers a
    // login page shown with no token to forget.
    for (const bool kept : {true, false}) {
        if (kept) {
            ASSERT_TRUE(store->save_token(SITE, "tok"));
        }
        RecordingWebView view;
        const Json state =
            show_login(*store, view, SITE, kept ? "You were logged out. Log in again." : "");
        EXPECT_EQ(store->load_token(SITE), std::nullopt);
        // Comparing the whole list fixes the order too: the browsing data is cleared before the
        // login page is requested.
        EXPECT_EQ(view.calls,
                  (std::vector<std::string>{"clear browsing data",
                                            "load ovapp://ovapp.localhost/login.html"}));
        EXPECT_EQ(state, (Json{{"state", "start"},
                               {"version", VERSION},
                               {"error", kept ? "You were logged out. Log in again." : ""}}));
    }
}

TEST(SessionHandoff, LoginStateGoesToThePageAsCompactSortedJson) {
    RecordingWebView view;
    // The members go in as version, state, error and come out sorted. The quotes inside the error
    // stay escaped, which keeps the argument a valid object literal.
    push_login_state(view, Json{{"version", "0.33.47"}, {"state", "start"}, {"error", "a \"b\""}});
    EXPECT_EQ(
        view.calls,
        std::vector<std::string>{
            R"(script window.ovLogin && window.ovLogin.set({"error":"a \"b\"","state":"start","version":"0.33.47"}))"});
}

}  // namespace
}  // namespace ov
