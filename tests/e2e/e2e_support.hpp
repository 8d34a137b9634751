#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ov::e2e {

using namespace std::chrono_literals;

// A program started in the background; killed at the end unless it ended before.
class Background {
public:
    Background(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& out);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits for the program's end: its status, or nullopt when it still runs after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// ov-devsite on a free port of 127.0.0.1 with the given switches.
class Devsite {
public:
    Devsite(const std::filesystem::path& dir, const std::vector<std::string>& switches);
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    std::optional<Background> m_process;
    int m_port = 0;
};

// One test's world: a folder, the stand-in browser first on PATH, and the shell's data folder.
class World {
public:
    World();

    const std::filesystem::path& dir() const { return m_dir.path(); }
    std::filesystem::path data() const { return m_dir / "data"; }
    std::map<std::string, std::string> env() const;

    // Runs ov-shell to its end with the data folder and the site given first.
    test::ProgramResult run_shell(const Devsite& site, std::vector<std::string> args,
                                  std::chrono::seconds limit = 120s) const;
    // Starts it in the background instead.
    Background start_shell(const Devsite& site, std::vector<std::string> args) const;

    std::vector<std::string> log() const { return test::read_lines(data() / "shell.log"); }
    // The demo report's lines (demo.json), read as JSON.
    std::vector<std::string> report() const;
    // The addresses the stand-in browser was asked to open.
    std::vector<std::string> browsed() const { return test::read_lines(m_dir / "browser.log"); }
    void set_browser_mode(std::string mode) { m_browser_mode = std::move(mode); }

    // Waits until shell.log has a line that contains the text.
    bool wait_for_log(std::string_view text, std::chrono::milliseconds limit = 60s) const;
    // A screenshot of the whole X screen under <build>/artifacts/e2e/.
    void screenshot(const std::string& name) const;

private:
    test::TempDir m_dir;
    std::string m_browser_mode = "follow";
};

// Asks the top-level window with this title to close, as a window manager's close button does
// (a WM_DELETE_WINDOW message). False when there is no such window.
bool request_window_close(const std::string& title);

// The token the credential store keeps for the site, read with secret-tool.
std::optional<std::string> stored_token(const Devsite& site);

// The lines that follow one another in `lines`, in this order (other lines may come between).
testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& expected);

bool contains(const std::string& haystack, const std::string& needle);

// The lines that begin with the prefix, in their order.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        std::string_view prefix);

// Checks the log of a first start that synced two asset files, installed release `version` from
// a patch and restarted into the new build, which found itself up to date: the banner twice,
// the two asset summaries, and the app's lines in their order. The first app line ("app: {old}
// -> {new} ({version})") is checked by its end.
void expect_update_and_restart(const std::vector<std::string>& lines, const std::string& banner,
                               const std::string& version);

}  // namespace ov::e2e
