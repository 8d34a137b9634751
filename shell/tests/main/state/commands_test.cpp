#include <gtest/gtest.h>

#include "main/demo/demo.hpp"
#include "shell_harness.hpp"

namespace ov::test {
namespace {

using Strings = std::vector<std::string>;

TEST(Commands, LogoutRunsThePagesOwnLogoutRequestAndOtherWordsDoNothing) {
    ShellHarness shell;
    shell.enter_site();
    shell.send(Command{"logout"});
    shell.send(Command{"Logout"});
    shell.send(Command{"stop"});
    shell.send(Command{""});
    EXPECT_EQ(shell.web_view.scripts(),
              Strings{"fetch('/api/auth/logout/', {method: 'POST', headers: {'Content-Type': "
                      "'application/json'}, body: '{}'})"});
    EXPECT_TRUE(shell.state->log_lines.empty());
    EXPECT_TRUE(shell.state->logged_in) << "the page's \"logout\" message does the rest";
    EXPECT_FALSE(shell.state->exit_status.has_value());
}

TEST(Commands, QuitWritesTheReportWithTheKeyringLineAndEndsWithStatusZero) {
    for (const bool kept : {true, false}) {
        ShellHarness shell({.token = kept ? std::optional<std::string>("tok") : std::nullopt});
        test::write_file(shell.dir / "demo.json", "an earlier, longer report of another run\n");
        shell.send(LoginFailed{"no \"luck\"\\"});
        shell.send(Command{"quit"});

        const std::string keyring = kept ? "keyring: token kept" : "keyring: empty";
        EXPECT_EQ(read_file(shell.dir / "demo.json"),
                  "[\n  \"login: failed (no \\\"luck\\\"\\\\)\",\n  \"" + keyring + "\"\n]");
        EXPECT_EQ(shell.state->log_lines.back(), keyring);
        EXPECT_EQ(shell.log_file_lines(), Strings{"login: failed (no \"luck\"\\)"})
            << "the keyring line is for the report only";
        EXPECT_EQ(shell.state->exit_status, 0);
        EXPECT_EQ(run_event_loop(*shell.state), 0);
    }
}

TEST(Commands, QuitEndsWithStatusZeroWhenTheReportCannotBeWritten) {
    ShellHarness shell;
    std::filesystem::create_directory(shell.dir / "demo.json");  // in the report's way
    shell.send(Command{"quit"});
    EXPECT_EQ(shell.state->exit_status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(shell.dir / "demo.json"));
}

TEST(DemoReport, IsAPrettyArrayWithoutALineBreakAfterIt) {
    const struct {
        Strings lines;
        std::string text;
    } cases[] = {
        {{}, "[]"},
        {{"keyring: empty"}, "[\n  \"keyring: empty\"\n]"},
        {{"a", "b/c"}, "[\n  \"a\",\n  \"b/c\"\n]"},
        {{"tab\there\x01", "caf\xc3\xa9"}, "[\n  \"tab\\there\\u0001\",\n  \"caf\xc3\xa9\"\n]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(demo_report_text(c.lines), c.text);
}

}  // namespace
}  // namespace ov::test
