// Kills the built ov-shell (SIGKILL, injected by strace) before each rename, write and flush of an
// asset sync, one at a time; after each kill, a plain next run gives every file its release's
// bytes, whichever release it syncs to.
#include <fmt/format.h>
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
    // A save beside the downloads may have files put in place between its steps.
    const auto flushed_next = [&](std::size_t i) {
        while (++i < steps.size() && steps[i] == "replace") {
        }
        return i < steps.size() && steps[i] == "fsync";
    };
    std::vector<std::string> flushes;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] != "folder" || flushed_next(i)) flushes.push_back(steps[i]);
    return flushes;
}

// The durability steps of a sync of the channel into data, traced by strace into trace.
std::vector<std::string> traced_sync(const std::string& channel, const fs::path& data,
                                     const fs::path& trace) {
    std::vector<std::string> args = {"-f",
                                     "-o",
                                     trace.string(),
                                     "-e",
                                     "trace=openat,fsync,syncfs,rename,unlink",
                                     test::built_program("ov-shell").string()};
    for (const auto& arg : shell_args(channel, data))
        args.push_back(arg);
    const auto run = test::run_program("/usr/bin/strace", args);
    EXPECT_EQ(run.status, 0) << run.err;
    return durability_steps(trace, data / "assets");
}

TEST(AssetCrash, FilesAreOnTheDiskBeforeTheIndexNamesThemAndTheJournalBeforeTheFirstReplacement) {
    const Releases releases;
    test::TempDir dir;
    const auto data = dir / "data";
    expect_synced(releases.channel("first"), data, first_files);
    using Steps = std::vector<std::string>;
    EXPECT_EQ(traced_sync(releases.channel("second"), data, dir / "trace"),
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

// The saves every 500 files run beside the downloads: each one's flush still begins after the
// files its index names were put in place, and its index is renamed into place after its flush.
TEST(AssetCrash, ASaveBesideTheDownloadsFlushesEveryFileItsIndexNames) {
    Releases releases;
    Files many;
    for (int i = 0; i < 1100; ++i)
        many[fmt::format("f/{:04}.bin", i)] = std::to_string(i);
    releases.publish("many", many);
    test::TempDir dir;
    const auto data = dir / "data";
    // Per save: the files put in place before its flush began, and whether its steps came in
    // order (the other steps of a save follow its flush on the same thread).
    const auto steps = traced_sync(releases.channel("many"), data, dir / "trace");
    std::vector<std::size_t> placed_before_flush;
    std::size_t placed = 0;
    std::vector<std::string> save_steps;
    for (const auto& step : steps) {
        if (step == "replace")
            ++placed;
        else
            save_steps.push_back(step);
        if (step == "syncfs") placed_before_flush.push_back(placed);
    }
    ASSERT_EQ(placed_before_flush.size(), 3u);
    EXPECT_GE(placed_before_flush[0], 500u);
    EXPECT_GE(placed_before_flush[1], 1000u);
    EXPECT_EQ(placed_before_flush[2], 1100u);
    using Steps = std::vector<std::string>;
    const Steps one_save = {"syncfs", "index.tmp", "fsync", "index", "folder", "fsync"};
    Steps three_saves;
    for (int i = 0; i < 3; ++i)
        three_saves.insert(three_saves.end(), one_save.begin(), one_save.end());
    EXPECT_EQ(save_steps, three_saves);
    for (const auto& [path, content] : many)
        ASSERT_EQ(test::read_file(data / "assets" / path), content) << path;
}

}  // namespace
}  // namespace ov
