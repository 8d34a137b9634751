/*
 * Checks both halves of survive_broken_pipes(): this process gets an error from a broken pipe
 * instead of dying, and programs it starts do not inherit that setting.
 */
#include "platform/broken_pipe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/detached_process.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

TEST(BrokenPipes, AWriteToAPipeNobodyReadsFailsAndTheProcessGoesOn) {
    // The default action of SIGPIPE ends the process, so without the next call the write below
    // would kill the test program.
    std::signal(SIGPIPE, SIG_DFL);  // as a process starts, whatever started this test
    survive_broken_pipes();
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "line\n", 5), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

// The mask of ignored signals that a started program finds, from its /proc status.
TEST(BrokenPipes, ProgramsTheShellStartsKeepTheDefaultReaction) {
    survive_broken_pipes();
    test::TempDir dir;
    const auto status = dir / "status";
    // The shell takes the first argument after the script as $0, so the path needs no quoting
    // inside it.
    const std::array<std::string, 3> args{"-c", "grep '^SigIgn:' /proc/self/status > \"$0\"",
                                          status.string()};
    ASSERT_TRUE(start_detached("sh", args).has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test::read_file(status).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const std::string line = test::read_file(status);
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    // Signal n is bit n-1 of the hexadecimal mask after the seven characters "SigIgn:". SIGPIPE is
    // 13 on Linux, so bit 12 (0x1000) must be clear.
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
}

}  // namespace
}  // namespace ov::platform
