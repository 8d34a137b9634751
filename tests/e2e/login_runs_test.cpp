// Whole runs of ov-shell against ov-devsite: logging in, playing, logging out, kept tokens.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace ov::e2e {
namespace {

std::string ready_line(const Devsite& site, const std::string& player) {
    return "page ready: \"" + site.origin() + "/\" user \"" + player + "\"";
}

// A run that logs in through the browser and quits with the token kept.
void log_in_and_quit(const World& world, const Devsite& site) {
    // The shell has ended when run_shell returns, so the report is complete and a second run can
    // start on the same data folder. A failed ASSERT leaves only this helper; the calling test
    // still goes on to its own run.
    const auto run = world.run_shell(site, {"--no-update", "--demo", "12", "--demo-login"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(
        in_order(world.report(), {"login: done in the browser (ana)", "keyring: token kept"}));
}

TEST(WholeRun, TheWindowOpensOnTheLoginPageAndClosingItEndsTheShell) {
    World world;
    const Devsite site(world.dir(), {});
    // Declared after the world and the site, so it is destroyed first: a shell still running when
    // an ASSERT leaves the test is ended before its server and its folder go.
    auto shell = world.start_shell(site, {"--no-update"});
    // The close request searches for the window once and does not wait, so the window has to be up
    // before it is sent.
    ASSERT_TRUE(world.wait_for_log("login screen: shown (start)", 30s));
    world.screenshot("login-start");
    ASSERT_TRUE(request_window_close("Oakvale"));
    // No --demo is given here, so the end comes from the close request. A timeout gives nullopt,
    // which differs from 0 and fails too, as would an end by a signal.
    EXPECT_EQ(shell.wait(30s), 0);
}

TEST(WholeRun, AFreshPlayerLogsInPlaysAndLogsOut) {
    World world;
    const Devsite site(world.dir(), {"--auto-login", "ana"});
    const auto run = world.run_shell(site, {"--no-update", "--demo", "30", "--demo-login",
                                            "--demo-play", "--game-view", "--demo-logout", "18"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole report is compared, so an extra line fails as well. The login screen is expected
    // twice, at the start and again after the logout.
    const std::vector<std::string> expected = {
        "login screen: shown (start)",
        "login: browser opened, waiting",
        "login: done in the browser (ana)",
        ready_line(site, "ana"),
        "ticket: status 200 ok",
        "game view: started (menus hidden)",
        "game view: stopped (menus back)",
        "logout: token wiped, back to the login",
        "login screen: shown (start)",
        "keyring: empty",
    };
    EXPECT_EQ(world.report(), expected);
    EXPECT_TRUE(contains(run.out, "[game] start: ticket ok opts {\"test\":true}")) << run.out;
    // One address for the whole run: logging out must bring back the login screen without opening
    // the browser again.
    EXPECT_EQ(world.browsed().size(), 1u);
    EXPECT_FALSE(stored_token(site));
}

TEST(WholeRun, AKeptTokenIsRenewedStraightInAndNeverWrittenOut) {
    World world;
    const Devsite site(world.dir(), {"--auto-login", "ana"});
    log_in_and_quit(world, site);
    // Read between the two runs, as the second one replaces it. Both runs use the same site
    // because the stored token is looked up by the site's port.
    const auto first = stored_token(site);
    ASSERT_TRUE(first);

    // Without --demo-login, the way in is the token kept by the first run.
    const auto run = world.run_shell(site, {"--no-update", "--demo", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The login page may or may not report "check" before the hand-off replaces it.
    EXPECT_TRUE(in_order(world.report(), {"login: kept token renewed (ana), straight in",
                                          ready_line(site, "ana"), "keyring: token kept"}));
    const auto renewed = stored_token(site);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *first);
    // The replaced token is searched for as well as the new one, in the log, in the report and in
    // what the second run printed.
    for (const auto& token : {*first, *renewed}) {
        EXPECT_FALSE(contains(test::read_file(world.data() / "shell.log"), token));
        EXPECT_FALSE(contains(test::read_file(world.data() / "demo.json"), token));
        EXPECT_FALSE(contains(run.out + run.err, token));
    }
}

TEST(WholeRun, AKeptTokenTheSiteRefusesBringsTheLoginBackAndIsForgotten) {
    World world;
    const Devsite site(world.dir(), {"--auto-login", "ana", "--renew", "refuse"});
    // The first login goes through the browser with no token kept yet, so the refusal set up above
    // shows only in the run after it.
    log_in_and_quit(world, site);

    const auto run = world.run_shell(site, {"--no-update", "--demo", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(in_order(world.report(), {"login: the kept token no longer counts",
                                          "login screen: shown (start)", "keyring: empty"}));
    EXPECT_FALSE(stored_token(site));
}

// Unlike a refusal, a 503 says nothing about the token, so the shell is expected to try the kept
// one, get in and keep it.
TEST(WholeRun, WhenRenewalFailsTheKeptTokenIsHandedOver) {
    World world;
    const Devsite site(world.dir(), {"--auto-login", "ana", "--renew", "fail"});
    log_in_and_quit(world, site);

    const auto run = world.run_shell(site, {"--no-update", "--demo", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        in_order(world.report(), {"login: renew failed (server said 503), trying the kept token",
                                  ready_line(site, "ana"), "keyring: token kept"}));
}

TEST(WholeRun, TheLoginScreenShowsWhyTheSiteRefusedTheLogin) {
    struct Case {
        std::vector<std::string> switches;
        std::string reason;
        std::string screenshot;
    };
    const std::vector<Case> cases = {
        {{"--login-off"}, "Logging in is off on the server right now.", "login-off"},
        {{"--auto-login", "bo", "--ban", "bo"}, "This account is banned.", "login-banned"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder and server. With a shared log, wait_for_log could be met
        // by a line from the case before.
        World world;
        const Devsite site(world.dir(), c.switches);
        auto shell = world.start_shell(site, {"--no-update", "--demo", "10", "--demo-login"});
        ASSERT_TRUE(world.wait_for_log("login: failed (" + c.reason + ")")) << c.reason;
        std::this_thread::sleep_for(1s);  // the page shows the pushed state
        world.screenshot(c.screenshot);
        // The report is read only after the shell has ended, since it is written when the shell
        // quits. The log, in contrast, can be followed during the run.
        ASSERT_EQ(shell.wait(60s), 0);
        EXPECT_TRUE(
            in_order(world.report(), {"login: browser opened, waiting",
                                      "login: failed (" + c.reason + ")", "keyring: empty"}));
    }
}

TEST(WholeRun, EscapeCancelsAWaitingLogin) {
    World world;
    // Has to come before start_shell, which reads the mode into the child's environment. In this
    // mode the login is expected to stay waiting, so that there is something to cancel.
    world.set_browser_mode("ignore");
    const Devsite site(world.dir(), {});
    auto shell = world.start_shell(site, {"--no-update", "--demo", "14", "--demo-login"});
    ASSERT_TRUE(world.wait_for_log("login: browser opened, waiting"));
    std::this_thread::sleep_for(1s);  // the page shows "wait"
    world.screenshot("login-wait");
    // The first --sync waits for a visible window and the second for the focus to arrive, so the
    // key is not sent too early. The name is a pattern, and ^ and $ keep it from matching a longer
    // title.
    const auto key = test::run_program("/usr/bin/xdotool",
                                       {"search", "--sync", "--onlyvisible", "--name", "^Oakvale$",
                                        "windowfocus", "--sync", "key", "Escape"});
    ASSERT_EQ(key.status, 0) << key.err;
    // Seen in the log while the shell may still be running, which ties the cancelling to the key
    // press and not to the end of the demo.
    ASSERT_TRUE(world.wait_for_log("login: failed (cancelled)"));
    ASSERT_EQ(shell.wait(60s), 0);
    EXPECT_TRUE(in_order(world.report(), {"login: browser opened, waiting",
                                          "login: failed (cancelled)", "keyring: empty"}));
}

}  // namespace
}  // namespace ov::e2e
