#include <gtest/gtest.h>

#include "core/build_info.hpp"
#include "shell_harness.hpp"

namespace ov::test {
namespace {

using Strings = std::vector<std::string>;

const Strings TO_FRONT{"unminimise", "on top: true", "on top: false", "focus"};

TEST(RenewResultEvent, RenewedSavesTheNewTokenAndHandsItToTheSite) {
    ShellHarness shell({.token = "old", .screen = "check"});
    shell.send(RenewResult{Renewed{{.token = "new", .username = "ann"}}});

    EXPECT_EQ(shell.state->log_lines, Strings{"login: kept token renewed (ann), straight in"});
    EXPECT_EQ(shell.log_file_lines(), shell.state->log_lines);
    EXPECT_EQ(shell.store.tokens[SITE], "new");
    EXPECT_EQ(shell.state->token, "new");
    EXPECT_TRUE(shell.state->logged_in);
    EXPECT_EQ(shell.web_view.calls, Strings{bearer_load("new")});
}

TEST(RenewResultEvent, RenewedGoesInEvenWhenTheTokenCannotBeSaved) {
    ShellHarness shell({.token = "old", .screen = "check"});
    shell.store.save_error = Error("keyring: save the session", Error("locked"));
    shell.send(RenewResult{Renewed{{.token = "new", .username = ""}}});

    EXPECT_EQ(shell.log_file_lines(), Strings{"login: kept token renewed (), straight in"});
    EXPECT_TRUE(shell.state->logged_in);
    EXPECT_EQ(shell.web_view.calls, Strings{bearer_load("new")});
}

TEST(RenewResultEvent, FailedHandsTheKeptTokenToTheSiteWhenThereIsOne) {
    for (const std::optional<std::string>& kept :
         {std::optional<std::string>("old"), std::optional<std::string>()}) {
        ShellHarness shell({.token = kept, .screen = "check"});
        shell.send(RenewResult{RenewFailed{"cannot reach the server (timeout)"}});

        EXPECT_EQ(shell.state->log_lines,
                  Strings{"login: renew failed (cannot reach the server (timeout)), trying the "
                          "kept token"});
        EXPECT_TRUE(shell.state->logged_in);
        EXPECT_EQ(shell.web_view.calls, kept ? Strings{bearer_load(*kept)} : Strings{});
    }
}

TEST(RenewResultEvent, RefusedDeletesTheKeptTokenAndShowsTheLoginPage) {
    ShellHarness shell({.token = "old", .screen = "check"});
    shell.send(RenewResult{Refused{}});

    EXPECT_EQ(shell.state->log_lines, Strings{"login: the kept token no longer counts"});
    EXPECT_TRUE(shell.store.tokens.empty());
    EXPECT_FALSE(shell.state->logged_in);
    EXPECT_EQ(shell.web_view.calls, (Strings{"clear", login_page_load()}));
    EXPECT_EQ(shell.state->login_state, (Json{{"state", "start"},
                                              {"version", VERSION},
                                              {"error", "You were logged out. Log in again."}}));
}

TEST(BrowserOpenedEvent, OpensTheBrowserAndShowsTheWaitState) {
    ShellHarness shell;
    shell.send(BrowserOpened{"https://site.test/login?app=1&x=y z"});

    EXPECT_EQ(shell.state->reopen_url, "https://site.test/login?app=1&x=y z");
    EXPECT_EQ(shell.web_view.calls,
              Strings{"script: " + login_state_script(R"({"error":"","state":"wait"})")});
    EXPECT_EQ(shell.state->log_lines, Strings{"login: browser opened, waiting"});
    const std::string browsed = as_browsed("https://site.test/login?app=1&x=y z");
    EXPECT_EQ(shell.opened(1), Strings{browsed});

    shell.page(R"({"t":"login-reopen"})");
    EXPECT_EQ(shell.opened(2), (Strings{browsed, browsed}));
}

// Linux only: Windows starts the browser through rundll32, which CreateProcessW finds in the
// system folder whatever PATH holds, so its start cannot be made to fail there.
#ifndef _WIN32
// Without a browser to start, the address goes to the log, where the player can copy it.
TEST(BrowserOpenedEvent, ABrowserThatCannotBeStartedIsLoggedWithTheAddress) {
    ShellHarness shell;
    const TempDir empty;
    {
        const ScopedEnvironmentVariable path("PATH", empty.path().string());
        shell.send(BrowserOpened{"https://site.test/login?app=1"});
        shell.page(R"({"t":"login-reopen"})");
    }

    const std::string failed =
        "browser: cannot open https://site.test/login?app=1 (start xdg-open: ";
    ASSERT_EQ(shell.state->log_lines.size(), 3u);
    EXPECT_TRUE(shell.state->log_lines[0].starts_with(failed)) << shell.state->log_lines[0];
    EXPECT_EQ(shell.state->log_lines[1], "login: browser opened, waiting");
    EXPECT_TRUE(shell.state->log_lines[2].starts_with(failed)) << shell.state->log_lines[2];
    EXPECT_EQ(shell.log_file_lines(), shell.state->log_lines);
}
#endif

TEST(LoginDoneEvent, SavesTheTokenBringsTheWindowToTheFrontAndHandsOff) {
    ShellHarness shell;
    shell.send(LoginDone{{.token = "fresh", .username = "bo"}});

    EXPECT_EQ(shell.state->log_lines, Strings{"login: done in the browser (bo)"});
    EXPECT_EQ(shell.store.tokens[SITE], "fresh");
    EXPECT_EQ(shell.state->token, "fresh");
    EXPECT_TRUE(shell.state->logged_in);
    EXPECT_EQ(shell.window.calls, TO_FRONT);
    EXPECT_EQ(shell.web_view.calls, Strings{bearer_load("fresh")});
}

TEST(LoginDoneEvent, ASaveErrorGoesToTheLogOnlyAndTheSessionIsHandedOverAllTheSame) {
    ShellHarness shell;
    shell.store.save_error = Error("keyring: save the session", Error("no Secret Service"));
    shell.send(LoginDone{{.token = "fresh", .username = "bo"}});

    EXPECT_EQ(shell.log_file_lines(), (Strings{"login: done in the browser (bo)",
                                               "keyring: save the session: no Secret Service"}));
    EXPECT_EQ(shell.state->log_lines, Strings{"login: done in the browser (bo)"});
    EXPECT_TRUE(shell.state->logged_in);
    EXPECT_EQ(shell.web_view.calls, Strings{bearer_load("fresh")});
}

TEST(LoginFailedEvent, OnlyExactlyCancelledShowsNoErrorLine) {
    const struct {
        std::string text;
        std::string state;
    } cases[] = {
        {"cancelled", R"({"error":"","state":"start"})"},
        {"Cancelled", R"({"error":"Cancelled","state":"start"})"},
        {"listen on 127.0.0.1: Address in use",
         R"({"error":"listen on 127.0.0.1: Address in use","state":"start"})"},
        {"the \"site\" said no", R"({"error":"the \"site\" said no","state":"start"})"},
    };
    for (const auto& c : cases) {
        ShellHarness shell;
        shell.send(LoginFailed{c.text});
        EXPECT_EQ(shell.state->log_lines, Strings{"login: failed (" + c.text + ")"});
        EXPECT_EQ(shell.web_view.calls, Strings{"script: " + login_state_script(c.state)});
        EXPECT_EQ(shell.window.calls, TO_FRONT);
    }
}

TEST(ShellEvents, NavigateLoadsTheAddressAndEvalScriptRunsTheScript) {
    ShellHarness shell;
    shell.send(Navigate{"https://site.test/shop"});
    shell.send(EvalScript{"document.title = 'x'"});
    EXPECT_EQ(shell.web_view.calls,
              (Strings{"load: https://site.test/shop", "script: document.title = 'x'"}));
    EXPECT_TRUE(shell.state->log_lines.empty());
}

}  // namespace
}  // namespace ov::test
