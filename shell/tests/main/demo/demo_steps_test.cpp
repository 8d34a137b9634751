/*
 * Feeds page messages and job results to a shell built by ShellHarness and checks which demo steps
 * they set off. instant_login stands in for the browser login and answers at once, so a shell can
 * go from the login screen to logged in by itself. Options such as demo_login and demo_eval are
 * cleared when their step starts, which keeps later messages of the same kind from repeating it.
 * The last test runs the real event loop, with a callback that answers loads and scripts by
 * sending page messages, and reads the report the run leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "main/demo/demo.hpp"
#include "main/page/page_scripts.hpp"
#include "shell_harness.hpp"

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The returned ops keep a reference to calls, so the counter has to be declared before the shell
// that holds them. The address goes to on_listening before the session is returned, so the shell
// hears of the opened browser first.
SessionOps instant_login(std::atomic<int>& calls) {
    SessionOps ops;
    ops.browser_login =
        [&calls](
            const std::string& site, bool join, const CancelFlag&,
            const std::function<void(const std::string&)>& on_listening) -> Result<AppSession> {
        ++calls;
        on_listening(site + "/login" + (join ? "?join=1" : ""));
        return AppSession{.token = "tok", .username = "ann"};
    };
    return ops;
}

TEST(DemoSteps, DemoLoginStartsOnceWhenTheLoginPageOffersTheButtons) {
    for (const std::string screen : {"check", "start"}) {
        std::atomic<int> logins = 0;
        ShellHarness shell(
            {.screen = screen, .demo = {.demo_login = true}, .ops = instant_login(logins)});
        shell.page(R"({"t":"login-ready"})");
        // The second message finds demo_login already cleared on the start screen, so the login
        // count below must stay at 1.
        shell.page(R"({"t":"login-ready"})");
        // The check screen does not use up the option, even after two messages, and the login
        // expected below does not apply to it.
        if (screen == "check") {
            EXPECT_TRUE(shell.state->demo.demo_login) << "kept for a later start screen";
            continue;
        }
        EXPECT_FALSE(shell.state->demo.demo_login);
        EXPECT_TRUE(shell.run_until([&] { return shell.state->logged_in; }));
        EXPECT_EQ(logins, 1);
        // instant_login adds "?join=1" for a join, so the bare address shows which value was
        // passed.
        EXPECT_EQ(shell.opened(1), Strings{"https://site.test/login"}) << "join false";
    }
}

TEST(DemoSteps, OnlyTheFirstReadyThatNamesAUserOrAnErrorStartsTheFirstReadySteps) {
    ShellHarness shell({.demo = {.demo_logout = 2, .demo_play = true, .demo_eval = "e()"}});
    shell.enter_site();
    shell.page(R"({"t":"ready","user":null})");  // logged out: not counted
    EXPECT_EQ(shell.state->ready_count, 0u);
    // The ready without a user sent the shell back to the login, and a ready is dropped while
    // logged out, so a login has to come before the next one.
    shell.send(LoginDone{{.token = "t", .username = "ann"}});
    shell.page(R"({"t":"ready","user":null,"err":true})");  // the first
    // Checked right after the first counted ready, without waiting for any script: the options are
    // emptied when the steps are started, so the two later readies find nothing to start.
    EXPECT_FALSE(shell.state->demo.demo_logout.has_value());
    EXPECT_FALSE(shell.state->demo.demo_eval.has_value());
    shell.page(R"({"t":"ready","user":"ann"})");
    // A logout and a login as another user lead to the third counted ready. The count runs on
    // across sessions and the steps do not start afresh.
    shell.page(R"({"t":"logout"})");
    shell.send(LoginDone{{.token = "t2", .username = "bo"}});
    shell.page(R"({"t":"ready","user":"bo"})");
    EXPECT_EQ(shell.state->ready_count, 3u);

    const auto count = [&](std::string_view script) {
        return std::ranges::count(shell.web_view.scripts(), std::string(script));
    };
    std::optional<std::chrono::steady_clock::time_point> all_seen;
    // All three arrive within a few milliseconds; then a further while for any extra ones.
    shell.run_until([&] {
        // Set once, when each of the three scripts has been seen. The wait then lasts 100 ms more,
        // so that a repeated script can still raise a count above 1.
        if (!all_seen && count(LOGOUT_SCRIPT) > 0 && count("e()") > 0 &&
            count(TICKET_REQUEST_SCRIPT) > 0)
            all_seen = std::chrono::steady_clock::now();
        return all_seen && std::chrono::steady_clock::now() - *all_seen > 100ms;
    });
    EXPECT_EQ(count(LOGOUT_SCRIPT), 1);
    EXPECT_EQ(count("e()"), 1);
    EXPECT_EQ(count(TICKET_REQUEST_SCRIPT), 1);
    // No ticket message is sent in this test, so the play requested by the demo step is still
    // pending.
    EXPECT_EQ(shell.state->pending_play, (Json{{"test", true}}));
}

TEST(DemoSteps, InADemoRunTheGameViewEndsByItselfAndOtherwiseStays) {
    // The last check compares the result of run_until with demo: true if the view ended in time,
    // false if the 500 ms ran out with the view still on.
    for (const bool demo : {true, false}) {
        ShellHarness shell(
            {.demo = {.demo = demo ? std::optional<std::uint64_t>(100) : std::nullopt}});
        shell.enter_site();
        shell.page(R"({"t":"play","opts":{}})");
        shell.page(R"({"t":"ticket","status":200,"body":{}})");
        ASSERT_TRUE(shell.state->game_view_on);
        // Four demo seconds are 4 ms here: a wait of half a second shows whether an end comes.
        EXPECT_EQ(shell.run_until([&] { return !shell.state->game_view_on; }, 500ms), demo);
    }
}

// A whole demo run against a stand-in page that answers as the login page and the site do.
TEST(DemoSteps, AWholeDemoRunLogsInPlaysLogsOutAndReports) {
    std::atomic<int> logins = 0;
    // A demo second lasts 50 ms here: the run of 40 takes about 2 s, the logout comes after about
    // 1 s and four seconds of game view take 200 ms. This spacing gives the report its order, with
    // the game view over before the logout and the logout before the end.
    ShellHarness shell({.demo = {.demo = 40,
                                 .demo_login = true,
                                 .demo_logout = 20,
                                 .demo_play = true,
                                 .demo_eval = std::nullopt},
                        .ops = instant_login(logins),
                        .demo_second = 50ms});
    // The answers are sent through the proxy and not handled inside the web view call, so the
    // shell finishes the step that made the call before it reads the answer.
    shell.web_view.page = [proxy = shell.state->proxy](const std::string& call) {
        if (call == login_page_load()) proxy.send(PageMessage{R"({"t":"login-ready"})"});
        if (call == bearer_load("tok"))
            proxy.send(PageMessage{R"({"t":"ready","href":"https://site.test/","user":"ann"})"});
        if (call == "script: " + std::string(TICKET_REQUEST_SCRIPT))
            proxy.send(PageMessage{R"({"t":"ticket","id":1,"status":200,"body":{"ticket":"x"}})"});
        if (call == "script: " + std::string(LOGOUT_SCRIPT))
            proxy.send(PageMessage{R"({"t":"logout"})"});
    };
    start_demo_quit_job(shell.state->proxy, *shell.state->demo.demo, shell.state->demo_second);
    shell.state->proxy.send(PageMessage{R"({"t":"login-ready"})"});  // the first page load

    // The report is read after the loop has returned. Its last line shows that the logout emptied
    // the credential store.
    EXPECT_EQ(run_event_loop(*shell.state), 0);
    EXPECT_EQ(read_file(shell.dir / "demo.json"), R"json([
  "login screen: shown (start)",
  "login: browser opened, waiting",
  "login: done in the browser (ann)",
  "page ready: \"https://site.test/\" user \"ann\"",
  "ticket: status 200 ok",
  "game view: started (menus hidden)",
  "game view: stopped (menus back)",
  "logout: token wiped, back to the login",
  "login screen: shown (start)",
  "keyring: empty"
])json");
    // The logout brings the login page and its login-ready back, but demo_login is spent by then,
    // so no second login starts.
    EXPECT_EQ(logins, 1);
}

}  // namespace
}  // namespace ov::test
