// Runs the built ov-shell as a whole process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/build_info.hpp"
#include "test_support.hpp"

extern char** environ;

namespace ov {
namespace {

const auto shell = [] { return test::built_program("ov-shell"); };

enum class Broken { Output, ErrorOutput };

// Runs ov-shell with a broken stream: standard output a pipe whose reading end is already closed
// (standard error to /dev/null), or standard error closed (standard output to /dev/null). The
// shell starts with the default reaction to a broken pipe, whatever this test program has, and
// without a display. The exit status, or 128 + the signal that ended it.
int run_with_broken(Broken broken, const std::vector<std::string>& args) {
    int pipe_ends[2] = {-1, -1};
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    ::close(pipe_ends[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (broken == Broken::Output) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, 2);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{shell().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY="))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) return -1;

    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

TEST(Startup, VersionPrintsTheVersionLineWhereverItStandsAndCreatesNothing) {
    test::TempDir dir;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--version"},
                                               {"--url", "--version"},
                                               {"--data", (dir / "d").string(), "--version"}}) {
        const auto run = test::run_program(shell(), args,
                                           {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", ""}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(VERSION) + " " + std::string(PLATFORM) + "\n");
        EXPECT_EQ(run.out, "0.33.47 linux-x86_64\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Startup, NoUpdateUpdateOnlyWritesTheBannerAlone) {
    test::TempDir dir;
    const auto data = dir / "a" / "b" / "D";
    const auto run =
        test::run_program(shell(), {"--no-update", "--update-only", "--data", data.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string banner = "ov-shell 0.33.47 linux-x86_64 data " + data.string();
    EXPECT_EQ(test::read_file(data / "shell.log"), banner + "\n");
    EXPECT_EQ(run.out, banner + "\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1);
}

TEST(Startup, EachRunAppendsItsBanner) {
    test::TempDir dir;
    for (int i = 0; i < 2; ++i)
        test::run_program(shell(), {"--no-update", "--update-only", "--data", dir.path().string()});
    EXPECT_EQ(test::read_lines(dir / "shell.log").size(), 2u);
}

TEST(Startup, DefaultDataFolderFollowsTheLocalApplicationDataFolder) {
    test::TempDir dir;
    const auto run = test::run_program(shell(), {"--no-update", "--update-only"},
                                       {{"XDG_DATA_HOME", (dir / "xdg").string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "xdg" / "Oakvale" / "shell.log"));
}

TEST(Startup, ADataFolderThatCannotBeCreatedFailsWithStatusOne) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    const auto run = test::run_program(
        shell(), {"--no-update", "--update-only", "--data", (dir / "file" / "d").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(Startup, AWindowThatCannotBeCreatedFailsWithStatusOneAfterTheBanner) {
    test::TempDir dir;
    const auto data = dir / "data";
    const auto run =
        test::run_program(shell(), {"--no-update", "--data", data.string()},
                          {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    EXPECT_EQ(test::read_lines(data / "shell.log"),
              std::vector<std::string>{"ov-shell 0.33.47 linux-x86_64 data " + data.string()});
}

// Standard output goes nowhere unless the shell is started with it redirected; a reader that has
// gone away, or a closed standard error, must not change how the run ends.
TEST(Startup, ABrokenOutputStreamChangesNothing) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    const struct {
        const char* what;
        Broken broken;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"version, output", Broken::Output, {"--version"}, 0},
        {"banner, output",
         Broken::Output,
         {"--no-update", "--update-only", "--data", (dir / "data").string()},
         0},
        {"no data folder, error output",
         Broken::ErrorOutput,
         {"--no-update", "--update-only", "--data", (dir / "file" / "d").string()},
         1},
        {"no window, error output",
         Broken::ErrorOutput,
         {"--no-update", "--data", (dir / "windowless").string()},
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_with_broken(c.broken, c.args), c.status) << c.what;
    EXPECT_EQ(
        test::read_lines(dir / "data" / "shell.log"),
        std::vector<std::string>{"ov-shell 0.33.47 linux-x86_64 data " + (dir / "data").string()});
}

}  // namespace
}  // namespace ov
