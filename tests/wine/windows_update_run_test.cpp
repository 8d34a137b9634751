// Whole runs of the Windows build's update phase under Wine: ov-shell.exe against ov-devsite on
// loopback, with a channel that ov-release made from two Windows builds. The installed copy and
// its data folder have spaces and "é" in their paths, and so has an asset.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "e2e_support.hpp"
#include "updater/fetch/update_source.hpp"
#include "wine_run.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using e2e::expect_update_and_restart;
using e2e::lines_starting;

const std::string dev_key = OV_SOURCE_DIR "/devsite/dev-release.key";
// These runs have no display: the update phase ends where the window would be made.
const std::string no_window = "Error: cannot create the main window";

std::string sha256_prefix(std::string_view bytes) {
    return sha256_hex(bytes).substr(0, 10);
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != text.npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class WindowsUpdateRun : public ::testing::Test {
protected:
    // The current Windows build as a release ships it: without its debug sections.
    static void SetUpTestSuite() {
        builds = std::make_unique<test::TempDir>();
        const auto stripped =
            test::run_program("/usr/bin/x86_64-w64-mingw32-strip",
                              {"-o", current_build().string(),
                               (wine::windows_build() / "bin/ov-shell.exe").string()});
        ASSERT_EQ(stripped.status, 0) << stripped.err;
    }
    static void TearDownTestSuite() { builds.reset(); }
    static fs::path current_build() { return *builds / "ov-shell.exe"; }

    // The installed build: the current one with bytes after its image, which the loader does not
    // map, so that its digest differs and a patch leads from it to the current build.
    WindowsUpdateRun() : current(test::read_file(current_build())) {
        installed = current + std::string(64, '\0');
        test::write_file(exe, installed);
        test::write_file(dir / "assets/maps/town \u00e9.bin", "town");
        test::write_file(dir / "assets/ui/menu layout.txt", "menu");
    }

    void publish(const std::string& version) {
        const auto published =
            test::run_program(test::built_program("ov-release"),
                              {"publish", (dir / "channel").string(), "--key", dev_key, "--version",
                               version, "--assets", (dir / "assets").string(), "--build",
                               "windows-x86_64=" + current_build().string(), "--from",
                               "windows-x86_64=" + exe.string()},
                              {}, test::PATCHING_LIMIT);
        ASSERT_EQ(published.status, 0) << published.err;
        site.emplace(dir.path(), std::vector<std::string>{"--channel", (dir / "channel").string()});
    }

    test::ProgramResult run_shell(std::vector<std::string> extra = {},
                                  const std::vector<std::string>& traced_by = {}) const {
        std::vector<std::string> args{"--channel", site->origin() + "/channel/", "--data",
                                      wine::windows_path(data)};
        args.insert(args.end(), extra.begin(), extra.end());
        return wine::run(exe, args, traced_by);
    }

    std::vector<std::string> log() const { return test::read_lines(data / "shell.log"); }
    std::string log_text() const { return test::read_file(data / "shell.log"); }

    static inline std::unique_ptr<test::TempDir> builds;
    test::TempDir dir;
    fs::path app = dir / "Programs \u00e9/Oak vale";
    fs::path exe = app / "ov-shell.exe";
    fs::path data = dir / "donn\u00e9es du joueur";
    std::optional<e2e::Devsite> site;  // serves the channel once it is published
    std::string current;
    std::string installed;
};

TEST_F(WindowsUpdateRun, AFirstStartSyncsInstallsFromAPatchAndRestartsAndTheNextFindsItUpToDate) {
    publish("0.33.48");
    const auto first = run_shell();
    ASSERT_EQ(first.status, 0) << first.err << log_text();
    // The restarted build runs on to where its window would be made; it shares the streams.
    EXPECT_EQ(count_of(first.err, no_window), 1u) << first.err;

    // The log file and standard output hold the lines as written: each ends in LF alone.
    EXPECT_TRUE(first.out.starts_with("ov-shell 0.33.47 windows-x86_64 data ")) << first.out;
    EXPECT_EQ(first.out.find('\r'), std::string::npos);
    EXPECT_EQ(log_text().find('\r'), std::string::npos);
    const auto lines = log();
    expect_update_and_restart(
        lines, "ov-shell 0.33.47 windows-x86_64 data " + wine::windows_path(data), "0.33.48");
    EXPECT_EQ(
        lines_starting(lines, "app: ").at(0),
        fmt::format("app: {} -> {} (0.33.48)", sha256_prefix(installed), sha256_prefix(current)));
    EXPECT_TRUE(test::read_file(exe) == current);
    EXPECT_EQ(test::read_file(data / "assets/maps/town \u00e9.bin"), "town");
    EXPECT_EQ(test::read_file(data / "assets/ui/menu layout.txt"), "menu");

    // The next start is the new build's own: up to date, and the old build is gone. (The
    // restarted one may have found the old build still running, which keeps its file.)
    fs::remove(data / "shell.log");
    const auto second = run_shell();
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(count_of(second.err, no_window), 1u) << second.err;
    EXPECT_EQ(lines_starting(log(), "app: "), (std::vector<std::string>{"app: up to date"}));
    EXPECT_FALSE(fs::exists(app / "ov-shell.old"));
}

TEST_F(WindowsUpdateRun, AnOlderSignedReleaseIsRefused) {
    publish("0.33.0");
    const auto run = run_shell({"--update-only"});
    ASSERT_EQ(run.status, 0) << run.err << log_text();
    EXPECT_EQ(lines_starting(log(), "app: "),
              (std::vector<std::string>{
                  "app: release 0.33.0 is older than this app 0.33.47; keeping this build"}));
    EXPECT_TRUE(test::read_file(exe) == installed);
    EXPECT_FALSE(fs::exists(app / "ov-shell.new"));
    EXPECT_FALSE(fs::exists(app / "ov-shell.old"));
}

// A folder channel named as a long path ("\\?\Z:\...", where "/" is no separator) or as a
// share ("\\localhost\share\...": Wine serves a share from its prefix's dosdevices/unc).
TEST_F(WindowsUpdateRun, AFolderChannelOnALongPathOrOnAShareIsSyncedAndInstalled) {
    publish("0.33.48");
    const std::string share = dir.path().filename().string();
    const fs::path share_link =
        wine::windows_build() / "wine-runs/dosdevices/unc/localhost" / share;
    fs::create_directories(share_link.parent_path());
    fs::create_directory_symlink(dir.path(), share_link);
    const std::string channels[] = {
        "\\\\?\\" + wine::windows_path(dir / "channel"),
        "\\\\localhost\\" + share + "\\channel",
    };
    for (const auto& channel : channels) {
        fs::remove_all(data);
        test::write_file(exe, installed);
        const auto run = wine::run(
            exe, {"--update-only", "--channel", channel, "--data", wine::windows_path(data)});
        EXPECT_EQ(run.status, 0) << channel << ": " << run.err;
        EXPECT_EQ(lines_starting(log(), "update: "), std::vector<std::string>{})
            << channel << ": " << log_text();
        EXPECT_EQ(test::read_file(data / "assets/maps/town \u00e9.bin"), "town") << channel;
        EXPECT_TRUE(test::read_file(exe) == current) << channel;
    }
    fs::remove(share_link);
}

// A failure (an error from the system call) or a kill (of the process that makes the call:
// Wine's server does creations, deletions and renames, the program itself writes and flushes)
// at each step of the swap, injected by strace. After it the executable's path holds a build
// that runs, and a plain next run installs the new build. The one exception is the kill between
// the two renames: no file has the executable's name then, and both builds are beside it.
TEST_F(WindowsUpdateRun, AFailureOrAKillAtEachStepOfTheSwapLeavesARunnableBuild) {
    publish("0.33.48");
    const fs::path folder = fs::canonical(app);
    const fs::path drive_z = wine::windows_build() / "wine-runs/dosdevices/z:";
    enum Action { Kill, Fail };
    const struct {
        const char* step;
        const char* file;   // the file the system call names, in the executable's folder
        const char* calls;  // the system calls counted; the first of them is hit
        Action action;
    } cases[] = {
        {"the stale old file's deletion at start", "ov-shell.old", "unlink,unlinkat", Kill},
        {"the new file's creation", "ov-shell.new", "open,openat", Fail},
        {"the new file's write", "ov-shell.new", "write,pwrite64,writev,pwritev", Kill},
        {"the new file's write", "ov-shell.new", "write,pwrite64,writev,pwritev", Fail},
        {"the new file's flush", "ov-shell.new", "fsync,fdatasync", Fail},
        {"moving the running build aside", "ov-shell.exe", "rename,renameat,renameat2", Kill},
        {"moving the running build aside", "ov-shell.exe", "rename,renameat,renameat2", Fail},
        {"moving the new build in", "ov-shell.new", "rename,renameat,renameat2", Fail},
        {"moving the new build in", "ov-shell.new", "rename,renameat,renameat2", Kill},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.step) + (c.action == Kill ? " (kill)" : " (fail)");
        fs::remove(folder / "ov-shell.new");
        test::write_file(exe, installed);
        test::write_file(folder / "ov-shell.old", "a stale old file");
        fs::remove(data / "shell.log");
        // Wine's server names a file by its path below the prefix's drive Z: when it creates
        // or moves it, and by its own path otherwise.
        const fs::path file = folder / c.file;
        std::vector<std::string> strace{
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            file.string(),
            "-P",
            (drive_z / file.relative_path()).string(),
            "-e",
            fmt::format("trace={}", c.calls),
            "-e",
            fmt::format("inject={}:{}:when=1", c.calls,
                        c.action == Kill ? "signal=SIGKILL" : "error=EACCES")};
        // Stopping at the counted calls alone is faster, but strace 6.1 delivers no signal then.
        if (c.action == Fail) strace.push_back("--seccomp-bpf");
        const auto injected = run_shell({"--update-only"}, strace);
        if (c.action == Fail) {
            EXPECT_EQ(injected.status, 0) << name << ": " << injected.err;
            EXPECT_EQ(lines_starting(log(), "update: ").size(), 1u) << name << ": " << log_text();
        } else {
            // A killed server ends its programs with status 0: the log shows where the run ended.
            EXPECT_TRUE(lines_starting(log(), "app: installed").empty())
                << name << ": " << log_text();
        }

        if (c.action == Kill && std::string_view(c.step) == "moving the new build in") {
            EXPECT_FALSE(fs::exists(exe)) << name;
            EXPECT_TRUE(test::read_file(folder / "ov-shell.old") == installed) << name;
            EXPECT_TRUE(test::read_file(folder / "ov-shell.new") == current) << name;
            fs::rename(folder / "ov-shell.old", exe);  // what the player does
        } else {
            EXPECT_TRUE(test::read_file(exe) == installed) << name;
        }
        // The build at the executable's path runs, and installs the new build.
        const auto next = run_shell({"--update-only"});
        EXPECT_EQ(next.status, 0) << name << ": " << next.err;
        EXPECT_TRUE(test::read_file(exe) == current) << name << ": " << log_text();
    }
}

}  // namespace
}  // namespace ov
