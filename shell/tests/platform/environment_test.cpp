#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

using test::ScopedEnvironmentVariable;

#if defined(_WIN32)

// The test's child: started with OV_TEST_CHILD set, it prints its data folder's parent as a
// "folder: " line among GoogleTest's own.
TEST(EnvironmentChild, PrintsLocalAppData) {
    if (!test::environment_variable("OV_TEST_CHILD")) GTEST_SKIP() << "the child of a test";
    std::cout << "folder: " << utf8_of(local_app_data_dir()) << std::endl;
}

// The data folder is %LOCALAPPDATA%\Oakvale, else .\Oakvale. Each case is read by a process
// started with the variable so, as the shell reads it: the C runtime's copy of the environment,
// made at the start (only there can a variable be empty), read as UTF-16, so that a user name
// outside the ANSI code page survives.
TEST(Environment, LocalAppDataIsTheVariableElseTheCurrentFolder) {
    struct Case {
        std::optional<std::string> local_app_data;
        std::string folder;  // UTF-8
    };
    const std::vector<Case> cases{
        {"C:\\Users\\player\\AppData\\Local", "C:\\Users\\player\\AppData\\Local"},
        {"C:\\Users\\J\xc3\xa9r\xc3\xb4me \xe6\x97\xa5\\AppData\\Local",
         "C:\\Users\\J\xc3\xa9r\xc3\xb4me \xe6\x97\xa5\\AppData\\Local"},
        {"", "."},
        {std::nullopt, "."},
    };
    const auto self = std::filesystem::path(OV_BINARY_DIR) / "tests" /
                      test::program_file_name("ov_platform_tests");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local_app_data.value_or("(unset)"));
        const ScopedEnvironmentVariable local("LOCALAPPDATA", c.local_app_data);
        const auto child = test::run_program(
            self, {"--gtest_filter=EnvironmentChild.PrintsLocalAppData"}, {{"OV_TEST_CHILD", "1"}});
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        const auto line = child.out.find("folder: ");
        ASSERT_NE(line, std::string::npos) << child.out;
        const auto start = line + 8;
        EXPECT_EQ(child.out.substr(start, child.out.find_first_of("\r\n", start) - start),
                  c.folder);
    }
}

#else

TEST(Environment, LocalAppDataFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::filesystem::path folder;
    };
    const std::vector<Case> cases{
        {"/x/data", "/home/p", "/x/data"},
        {std::nullopt, "/home/p", "/home/p/.local/share"},
        {"", "/home/p", "/home/p/.local/share"},
        // A relative path is not a valid value: ignored.
        {"data", "/home/p", "/home/p/.local/share"},
        {"./data", "/home/p", "/home/p/.local/share"},
        {"~/data", "/home/p", "/home/p/.local/share"},
        {"data", std::nullopt, "."},
        {std::nullopt, "", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        const ScopedEnvironmentVariable xdg("XDG_DATA_HOME", c.xdg);
        const ScopedEnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(local_app_data_dir(), c.folder);
    }
}

#endif

}  // namespace
}  // namespace ov::platform
