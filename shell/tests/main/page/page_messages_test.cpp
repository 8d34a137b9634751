/*
 * Sends page messages as JSON text to a shell and checks the log lines, web view calls, token
 * store and login state that follow. Malformed or unknown messages must change nothing, login
 * messages start and cancel browser logins, and ready and logout decide whether the site stays or
 * the login page returns. Effects on the state are checked right after the message, while a
 * browser login answers later from its job, so those tests wait with run_until. The state shares a
 * CancelFlag with the job, and setting it ends the login.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/build_info.hpp"
#include "shell_harness.hpp"

namespace ov::test {
namespace {

using Strings = std::vector<std::string>;

TEST(PageMessages, TextsThatAreNotAPageMessageAreDroppedWithoutATrace) {
    // Near misses of real messages: a missing brace, an array or a string in place of the object,
    // a "t" that is absent or no string, the wrong letter case and an unknown name.
    const char* texts[] = {
        "",
        "not json",
        R"({"t":"ready")",
        R"(["ready"])",
        R"("ready")",
        R"({"t":5})",
        R"({"t":null,"user":"ann"})",
        R"({"user":"ann"})",
        R"({"t":"Ready","user":null})",
        R"({"t":"LOGOUT"})",
        R"({"t":"game-end"})",
    };
    for (const char* text : texts) {
        ShellHarness shell;
        // Being logged in matters: "Ready" or "LOGOUT" matched without regard to case would act on
        // this shell and leave a trace.
        shell.enter_site();
        shell.page(text);
        EXPECT_TRUE(shell.web_view.calls.empty()) << text;
        EXPECT_TRUE(shell.state->log_lines.empty()) << text;
        EXPECT_TRUE(shell.state->logged_in) << text;
    }
}

// A "ready" whose "href" is an array nested `depth` levels deep.
std::string ready_nested(std::size_t depth) {
    return R"({"t":"ready","user":"ann","href":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

// Reading, copying or writing such a value recurses once per level: a message far deeper than any
// page sends is dropped like one that does not parse, instead of exhausting the stack.
TEST(PageMessages, AMessageNestedFarTooDeepIsDroppedAndAnOrdinaryDepthIsRead) {
    {
        ShellHarness shell;
        shell.enter_site();
        shell.page(ready_nested(200'000));
        EXPECT_TRUE(shell.state->log_lines.empty());
        EXPECT_EQ(shell.state->ready_count, 0u);
    }
    ShellHarness shell;
    shell.enter_site();
    // The array is 100 levels deep, 101 with the object around it, and must come back in the log
    // line unchanged. The accepted depth therefore ends somewhere between this and the message
    // above.
    shell.page(ready_nested(100));
    EXPECT_EQ(shell.state->log_lines, Strings{"page ready: " + std::string(100, '[') +
                                              std::string(100, ']') + R"( user "ann")"});
}

TEST(LoginPageMessages, LoginReadyLogsTheScreenAndSendsTheStateSorted) {
    // A state that is missing or not a string is logged as "?", yet the page still receives the
    // login state as it stands, even when it is empty.
    const struct {
        Json login_state;
        std::string line;
        std::string script;
    } cases[] = {
        {{{"state", "check"}, {"version", VERSION}},
         "login screen: shown (check)",
         R"({"state":"check","version":")" + std::string(VERSION) + R"("})"},
        {{{"state", "wait"}, {"error", ""}},
         "login screen: shown (wait)",
         R"({"error":"","state":"wait"})"},
        {{{"state", 3}}, "login screen: shown (?)", R"({"state":3})"},
        {Json::object(), "login screen: shown (?)", "{}"},
    };
    for (const auto& c : cases) {
        ShellHarness shell;
        shell.state->login_state = c.login_state;
        shell.page(R"({"t":"login-ready"})");
        EXPECT_EQ(shell.state->log_lines, Strings{c.line});
        EXPECT_EQ(shell.web_view.scripts(), Strings{login_state_script(c.script)});
    }
}

// Records the browser logins that the jobs start; each ends with "cancelled" once its flag is set.
struct LoginRecorder {
    std::mutex mutex;
    std::vector<bool> joins;
    SessionOps ops() {
        SessionOps ops;
        // The lambda keeps this, so the recorder has to outlive the jobs that use it; the tests
        // declare it before the shell.
        ops.browser_login =
            [this](
                const std::string&, bool join, const CancelFlag& cancel,
                const std::function<void(const std::string&)>& on_listening) -> Result<AppSession> {
            {
                std::lock_guard lock(mutex);
                joins.push_back(join);
            }
            on_listening("https://site.test/login?n=" + std::to_string(joins.size()));
            // The flag is first looked at after on_listening, so a login that is cancelled at once
            // still reports its opened browser before it fails.
            while (!cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return fail("cancelled");
        };
        return ops;
    }
    std::vector<bool> seen() {
        std::lock_guard lock(mutex);
        return joins;
    }
};

// The string "true" and the number 1 count as false, the same as a missing member.
TEST(LoginPageMessages, LoginReadsJoinAsTrueOnlyWhenItIsTheBooleanTrue) {
    const struct {
        const char* text;
        bool join;
    } cases[] = {
        {R"({"t":"login"})", false},
        {R"({"t":"login","join":"true"})", false},
        {R"({"t":"login","join":1})", false},
        {R"({"t":"login","join":false})", false},
        {R"({"t":"login","join":true})", true},
    };
    for (const auto& c : cases) {
        LoginRecorder logins;
        ShellHarness shell({.ops = logins.ops()});
        shell.page(c.text);
        // LoginRecorder ends a login only when its flag is set, so the cancel is what brings the
        // second log line.
        shell.page(R"({"t":"login-cancel"})");
        EXPECT_TRUE(shell.run_until(
            [&] { return shell.state->log_lines.size() == 2; }));  // opened, then failed
        EXPECT_EQ(logins.seen(), std::vector<bool>{c.join}) << c.text;
        EXPECT_EQ(shell.state->log_lines.back(), "login: failed (cancelled)");
    }
}

TEST(LoginPageMessages, ASecondLoginCancelsTheFirstAndStartsAnother) {
    LoginRecorder logins;
    ShellHarness shell({.ops = logins.ops()});
    shell.page(R"({"t":"login"})");
    // Holds on to the first login's flag, because the next login replaces the one in the state.
    const CancelFlag first = shell.state->login_cancel;
    shell.page(R"({"t":"login","join":true})");
    const CancelFlag second = shell.state->login_cancel;

    EXPECT_TRUE(first->load());
    // Each login has a flag object of its own. Clearing and reusing one flag could let the first
    // job go on as if it had never been cancelled.
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->load());
    // Both jobs report an opened browser, but only the first one fails, so two opened lines and
    // one failure are expected.
    EXPECT_TRUE(shell.run_until([&] {
        const auto& lines = shell.state->log_lines;
        return logins.seen().size() == 2 &&
               std::ranges::count(lines, "login: browser opened, waiting") == 2 &&
               std::ranges::count(lines, "login: failed (cancelled)") == 1;
    }));
    EXPECT_FALSE(second->load()) << "the second login still runs";
    // Lets the second job leave its loop, which would otherwise never end.
    second->store(true);
}

TEST(LoginPageMessages, LoginIsDroppedWhileLoggedIn) {
    ShellHarness shell;
    shell.enter_site();
    const CancelFlag before = shell.state->login_cancel;
    shell.page(R"({"t":"login"})");
    // The same flag object, still unset, shows that no new login took its place and that none was
    // cancelled.
    EXPECT_EQ(shell.state->login_cancel, before);
    EXPECT_FALSE(before->load());
}

// No login runs here, so nothing answers the cancel: the flag is set, but no line is logged and
// the page is told nothing. In the tests above, the failure line comes from the job's answer.
TEST(LoginPageMessages, CancelSetsTheFlagAndLeavesTheScreenToTheJobsAnswer) {
    ShellHarness shell;
    shell.page(R"({"t":"login-cancel"})");
    EXPECT_TRUE(shell.state->login_cancel->load());
    EXPECT_TRUE(shell.web_view.calls.empty());
    EXPECT_TRUE(shell.state->log_lines.empty());
}

TEST(LoginPageMessages, ReopenWithoutABrowserLoginOpensNothing) {
    ShellHarness shell;
    shell.page(R"({"t":"login-reopen"})");
    // A reopen that does nothing leaves no sign to wait for. This known address gives the test
    // something to wait for, and an address opened by the reopen would show up beside it.
    shell.send(BrowserOpened{"https://site.test/login?second"});
    // Only the second address reached the browser.
    EXPECT_EQ(shell.opened(1), Strings{"https://site.test/login?second"});
}

TEST(SitePageMessages, ReadyLogsHrefAndUserAsJsonAndReturnsToLoginWithoutAUser) {
    const std::string logged_out = "You were logged out. Log in again.";
    // Only a null or missing user without "err" set to the boolean true ends the session; the
    // string "true" does not count. An empty string or an object is still a user. The line shows
    // href and user as JSON, with null for a missing member and object members sorted, and leaves
    // the title out.
    const struct {
        const char* text;
        const char* line;
        bool stays;  // the site stays shown and the ready counts
    } cases[] = {
        {R"({"t":"ready"})", "page ready: null user null", false},
        {R"({"t":"ready","href":"https://site.test/","user":null})",
         R"(page ready: "https://site.test/" user null)", false},
        {R"({"t":"ready","user":null,"err":"true"})", "page ready: null user null", false},
        {R"({"t":"ready","user":null,"err":true})", "page ready: null user null", true},
        {R"({"t":"ready","href":"https://site.test/a","title":"A","user":"ann"})",
         R"(page ready: "https://site.test/a" user "ann")", true},
        {R"({"t":"ready","user":""})", R"(page ready: null user "")", true},
        {R"({"t":"ready","href":5,"user":{"z":1,"a":[true]}})",
         R"(page ready: 5 user {"a":[true],"z":1})", true},
    };
    for (const auto& c : cases) {
        // The stored token lets both outcomes be told apart: it must survive when the site stays
        // and be gone when the login page returns.
        ShellHarness shell({.token = "tok"});
        shell.enter_site();
        shell.page(c.text);
        EXPECT_EQ(shell.state->log_lines, Strings{c.line}) << c.text;
        EXPECT_EQ(shell.state->logged_in, c.stays) << c.text;
        // A ready that ends the session is logged but not counted.
        EXPECT_EQ(shell.state->ready_count, c.stays ? 1u : 0u) << c.text;
        if (c.stays) {
            EXPECT_TRUE(shell.web_view.calls.empty()) << c.text;
            EXPECT_EQ(shell.store.tokens.count(SITE), 1u) << c.text;
        } else {
            // The order is part of the check: the browsing data is cleared first, then the login
            // page is loaded.
            EXPECT_EQ(shell.web_view.calls, (Strings{"clear", login_page_load()})) << c.text;
            EXPECT_EQ(shell.state->login_state["error"], logged_out) << c.text;
            EXPECT_TRUE(shell.store.tokens.empty()) << c.text;
        }
    }
}

TEST(SitePageMessages, ReadyIsDroppedWhenNotLoggedIn) {
    ShellHarness shell;
    shell.page(R"({"t":"ready","user":"ann"})");
    EXPECT_TRUE(shell.state->log_lines.empty());
    EXPECT_EQ(shell.state->ready_count, 0u);
}

// Unlike ready, a logout is not dropped while logged out. Both passes expect the same log line,
// the same wiped token and the same two web view calls.
TEST(SitePageMessages, LogoutWipesTheTokenAndShowsTheLoginPageLoggedInOrNot) {
    for (const bool logged_in : {true, false}) {
        ShellHarness shell({.token = "tok"});
        if (logged_in) shell.enter_site();
        shell.page(R"({"t":"logout"})");
        EXPECT_EQ(shell.state->log_lines, Strings{"logout: token wiped, back to the login"});
        EXPECT_FALSE(shell.state->logged_in);
        EXPECT_FALSE(shell.state->token.has_value());
        EXPECT_TRUE(shell.store.tokens.empty());
        EXPECT_EQ(shell.web_view.calls, (Strings{"clear", login_page_load()}));
        // The error is an empty string, as the user asked for this logout; a ready without a user
        // puts a message there instead.
        EXPECT_EQ(compact_json(shell.state->login_state),
                  R"({"error":"","state":"start","version":")" + std::string(VERSION) + R"("})");
    }
}

}  // namespace
}  // namespace ov::test
