// Kills the built ov-shell (SIGKILL, injected by strace) before each rename, write and flush of an
// asset sync, one at a time; after each kill, a plain next run gives every file its release's
// bytes, whichever release it syncs to.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string dev_key = OV_SOURCE_DIR "/devsite/dev-release.key";
constexpr int KILLED = 128 + 9;

// The second release changes a.bin and d/c.bin without changing their size, turns the folder
// "maps" into a file, drops old.bin and adds e.bin.
const Files first_files = {
    {"a.bin", "1111"}, {"d/c.bin", "cc"}, {"maps/x.bin", "x1"}, {"old.bin", "o"}};
const Files second_files = {
    {"a.bin", "2222"}, {"d/c.bin", "CC"}, {"maps", "a file now"}, {"e.bin", "eee"}};

class Releases {
public:
    Releases() {
        publish("first", first_files);
        publish("second", second_files);
    }
    std::string channel(const std::string& name) const { return (m_dir / name).string(); }

private:
    void publish(const std::string& name, const Files& files) const {
        const auto assets = m_dir / (name + "-assets");
        for (const auto& [path, content] : files)
            test::write_file(assets / path, content);
        const auto run = test::run_program(test::built_program("ov-release"),
                                           {"publish", channel(name), "--key", dev_key, "--version",
                                            "0.33.47", "--assets", assets.string()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    test::TempDir m_dir;
};

std::vector<std::string> shell_args(const std::string& channel, const fs::path& data) {
    return {"--update-only", "--channel", channel, "--data", data.string()};
}

void expect_synced(const std::string& channel, const fs::path& data, const Files& files) {
    const auto run = test::run_program(test::built_program("ov-shell"), shell_args(channel, data));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto log = test::read_file(data / "shell.log");
    ASSERT_EQ(log.find("update: "), std::string::npos) << log;
    for (const auto& [path, content] : files)
        EXPECT_EQ(test::read_file(data / "assets" / path), content) << path << "\n" << log;
}

TEST(AssetCrash, AKillBeforeAnyRenameWriteOrFlushOfASyncLeavesACacheTheNextRunMakesRight) {
    const Releases releases;
    test::TempDir dir;
    const auto synced = dir / "synced";
    expect_synced(releases.channel("first"), synced, first_files);

    for (const std::string call : {"rename", "write", "fsync", "syncfs", "unlink"}) {
        int kills = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(call + " " + std::to_string(n));
            const auto data = dir / (call + std::to_string(n));
            fs::copy(synced, data, fs::copy_options::recursive);
            std::vector<std::string> args = {
                "-f",
                "-o",
                "/dev/null",
                "-e",
                "trace=" + call,
                "-e",
                "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n),
                test::built_program("ov-shell").string()};
            for (const auto& arg : shell_args(releases.channel("second"), data))
                args.push_back(arg);
            const auto run = test::run_program("/usr/bin/strace", args);
            if (run.status != KILLED) {
                ASSERT_EQ(run.status, 0) << run.err;
                break;
            }
            ++kills;
            // Back to the release before (the case of a changed file of the same size), or on
            // to the one it was syncing to.
            const auto copy = dir / (call + std::to_string(n) + "-copy");
            fs::copy(data, copy, fs::copy_options::recursive);
            expect_synced(releases.channel("first"), data, first_files);
            expect_synced(releases.channel("second"), copy, second_files);
            fs::remove_all(data);
            fs::remove_all(copy);
            ASSERT_LT(n, 200) << "the run never ends";
        }
        // Every call of the list is made at least once by a sync.
        EXPECT_GT(kills, 0) << call;
    }
}

// A trace of the calls that make a sync durable, as steps in the cache folder: "journal"
// (opened for writing), "index.tmp" (the same), "folder" (opened to be flushed), "fsync",
// "syncfs", "replace" (an asset's part file renamed over it), "index" (the index renamed into
// place), "unjournal" (the journal removed).
std::vector<std::string> durability_steps(const fs::path& trace, const fs::path& assets) {
    const auto quoted = [&](std::string_view name) {
        return "\"" + (assets / name).string() + "\"";
    };
    const std::string folder = "\"" + assets.string() + "\"";
    std::vector<std::string> steps;
    for (const auto& line : test::read_lines(trace)) {
        const auto has = [&](std::string_view text) { return line.find(text) != line.npos; };
        if (has("openat(") && has(quoted(".sync-journal")) && has("O_WRONLY"))
            steps.emplace_back("journal");
        else if (has("openat(") && has(quoted(".index.json.tmp")))
            steps.emplace_back("index.tmp");
        else if (has("openat(") && has(folder) && has("O_DIRECTORY"))
            steps.emplace_back("folder");
        else if (has("fsync("))
            steps.emplace_back("fsync");
        else if (has("syncfs("))
            steps.emplace_back("syncfs");
        else if (has("rename(") && has(quoted(".index.json.tmp")))
            steps.emplace_back("index");
        else if (has("rename(") && has(".part\", "))
            steps.emplace_back("replace");
        else if (has("unlink(") && has(quoted(".sync-journal")))
            steps.emplace_back("unjournal");
    }
    // A folder opened and not flushed next was opened to be listed (for part files left over).
    std::vector<std::string> flushes;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] != "folder" || (i + 1 < steps.size() && steps[i + 1] == "fsync"))
            flushes.push_back(steps[i]);
    return flushes;
}

TEST(AssetCrash, FilesAreOnTheDiskBeforeTheIndexNamesThemAndTheJournalBeforeTheFirstReplacement) {
    const Releases releases;
    test::TempDir dir;
    const auto data = dir / "data";
    expect_synced(releases.channel("first"), data, first_files);
    std::vector<std::string> args = {"-f",
                                     "-o",
                                     (dir / "trace").string(),
                                     "-e",
                                     "trace=openat,fsync,syncfs,rename,unlink",
                                     test::built_program("ov-shell").string()};
    for (const auto& arg : shell_args(releases.channel("second"), data))
        args.push_back(arg);
    const auto run = test::run_program("/usr/bin/strace", args);
    ASSERT_EQ(run.status, 0) << run.err;

    using Steps = std::vector<std::string>;
    EXPECT_EQ(durability_steps(dir / "trace", data / "assets"),
              (Steps{// the index without old.bin and maps/x.bin, so that it names no more
                     // than the journal covers
                     "index.tmp", "fsync", "index", "folder", "fsync",
                     // a.bin and d/c.bin are indexed: the journal names them, durably
                     "journal", "fsync", "folder", "fsync",
                     // a.bin, d/c.bin, e.bin and the file maps
                     "replace", "replace", "replace", "replace",
                     // what they hold, then the index naming them, then its name
                     "syncfs", "index.tmp", "fsync", "index", "folder", "fsync",
                     // only then the journal goes
                     "unjournal"}));
}

}  // namespace
}  // namespace ov
