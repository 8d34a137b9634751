#include "platform/detached_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.hpp"

namespace ov::platform {
namespace {

using test::TempDir;

// A program on PATH that writes its argument count and arguments, one a line, then stays alive
// until the test lets it go.
class DetachedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        m_old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const auto program = m_bin / "ov-test-recorder";
        const auto dir = m_bin.path().string();
        // It lets go of the test's output at once and gives up after about ten seconds.
        test::write_file(program,
                         "#!/bin/sh\n"
                         "exec >/dev/null 2>&1\n"
                         "printf '%s\\n' \"$#\" \"$@\" > '" +
                             dir +
                             "/args.tmp'\n"
                             "mv '" +
                             dir + "/args.tmp' '" + dir +
                             "/args'\n"
                             "i=0\n"
                             "while [ ! -e '" +
                             dir +
                             "/release' ] && [ $i -lt 200 ]; do\n"
                             "  sleep 0.05; i=$((i+1))\n"
                             "done\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        setenv("PATH", (m_bin.path().string() + ":" + m_old_path).c_str(), 1);
    }
    void TearDown() override {
        test::write_file(release_file(), "");
        setenv("PATH", m_old_path.c_str(), 1);
    }

    std::filesystem::path args_file() const { return m_bin / "args"; }
    std::filesystem::path release_file() const { return m_bin / "release"; }

    std::vector<std::string> wait_for_args() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(args_file()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return test::read_lines(args_file());
    }

private:
    TempDir m_bin;
    std::string m_old_path;
};

TEST_F(DetachedProcess, StartsTheProgramFromPathWithExactlyItsArgumentsAndLeavesNoChild) {
    const std::vector<std::string> args{"https://example.test/a b?x=1&y='$HOME';ls"};
    ASSERT_TRUE(start_detached("ov-test-recorder", args).has_value());

    // The program is still running (it waits for the release file), yet we are not its parent.
    EXPECT_EQ(wait_for_args(), (std::vector<std::string>{"1", args[0]}));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace ov::platform
