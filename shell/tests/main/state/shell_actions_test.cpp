#include "main/state/shell_actions.hpp"

#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace ov::test {
namespace {

TEST(OpenInBrowser, OpensOnlyAddressesThatBeginWithHttpOrHttpsExactly) {
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://site.test/login?x=1", true},
        {"http://127.0.0.1:8080/", true},
        {"http://", true},
        {"HTTPS://site.test/", false},
        {"Http://site.test/", false},
        {"http:/site.test/", false},
        {"https:site.test", false},
        {"ftp://site.test/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://site.test/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_browser_address(c.address), c.opens) << c.address;
}

TEST(OpenInBrowser, StartsTheSystemBrowserWithTheAddressAsItsOneArgument) {
    ShellHarness shell;  // puts the stand-in xdg-open first on PATH
    EXPECT_FALSE(open_in_browser(*shell.state, "ftp://site.test/"));
    EXPECT_TRUE(open_in_browser(*shell.state, "https://site.test/a b;c"));
    EXPECT_EQ(shell.opened(1), std::vector<std::string>{as_browsed("https://site.test/a b;c")});
    EXPECT_TRUE(shell.state->log_lines.empty());
}

}  // namespace
}  // namespace ov::test
