#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "package_support.hpp"

extern char** environ;

namespace ov::package {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program started in the background with extra environment variables; killed at the end.
class Background {
public:
    Background(const fs::path& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const fs::path& out) {
        std::vector<std::string> argv_strings{program.string()};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<std::string> env_strings = env;
        for (char** e = environ; *e != nullptr; ++e)
            env_strings.emplace_back(*e);  // the first of a name counts: ours come first
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (auto& s : argv_strings)
            argv.push_back(s.data());
        for (auto& s : env_strings)
            envp.push_back(s.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        m_started = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (!m_started) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return m_started; }

private:
    pid_t m_pid = -1;
    bool m_started = false;
};

bool wait_for_line(const fs::path& log, std::string_view text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto lines = test::read_lines(log);
        if (std::ranges::any_of(lines, [&](const std::string& l) { return l.contains(text); }))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Starts the unpacked shell on its login page and checks its window: the title, the class the
// desktop entry names and an icon. A window manager draws the title bar, with the window's
// icon in it, for the screenshot.
void check_window(const fs::path& shell, const std::string& name) {
    test::TempDir dir;
    const Background window_manager("/usr/bin/openbox", {"--sm-disable"}, {}, dir / "openbox.out");
    const fs::path entry = shell.parent_path().parent_path() / "share/applications" /
                           (std::string(APP_ID) + ".desktop");
    const Background running(
        shell, {"--no-update", "--data", (dir / "data").string(), "--url", "http://127.0.0.1:9"},
        {"NO_AT_BRIDGE=1"}, dir / "shell.out");
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(wait_for_line(dir / "data/shell.log", "login screen: shown", 60s))
        << test::read_file(dir / "shell.out");

    const auto found = run("xdotool", {"search", "--name", "^Oakvale$"});
    ASSERT_EQ(found.status, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const auto wm_class = run("xprop", {"-id", window, "WM_CLASS"});
    const std::string wanted_class = desktop_key(entry, "StartupWMClass");
    EXPECT_EQ(wanted_class, APP_ID);
    EXPECT_EQ(wm_class.out,
              "WM_CLASS(STRING) = \"" + wanted_class + "\", \"" + wanted_class + "\"\n");
    // Its width and height: the 256 px rendering, taken from beside the unpacked program (the
    // window manager gives a window without an icon a small one of its own).
    const auto icon = run("xprop", {"-id", window, "-notype", "-f", "_NET_WM_ICON", "32c",
                                    " = $0, $1\\n", "_NET_WM_ICON"});
    EXPECT_EQ(icon.out, "_NET_WM_ICON = 256, 256\n");

    const fs::path shots = fs::path(OV_BINARY_DIR) / "artifacts/package";
    fs::create_directories(shots);
    std::this_thread::sleep_for(3s);  // the login page's first paint, for the picture only
    run("import", {"-window", "root", (shots / (name + ".png")).string()});
}

TEST(PackagedWindow, NamesItselfAsTheDesktopEntryAndShowsTheIcon) {
    for (const bool deb : {true, false}) {
        SCOPED_TRACE(deb ? "deb" : "archive");
        test::TempDir dir;
        const fs::path shell = deb ? unpack_deb(dir.path()) : unpack_archive(dir.path());
        check_window(shell, deb ? "window-from-deb" : "window-from-archive");
    }
}

}  // namespace
}  // namespace ov::package
