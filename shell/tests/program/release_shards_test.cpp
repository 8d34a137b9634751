// ov-release shards: the manifest shards of an asset folder, read back with the shell's own shard
// reader and synced with the shell's own asset sync.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path → content

const Files some_files = {{"maps/town.bin", "town"},
                          {"maps/x/y.bin", "y"},
                          {"mapsx.bin", "mx"},
                          {"sounds/\xc3\xa9t\xc3\xa9.ogg", ""},
                          {"top", "t"},
                          // Look-alikes of names that Windows cannot hold, which it can.
                          {"console.bin", "c"},
                          {"nul2.txt", "n"},
                          {"a.b/c", "c"},
                          {"maps/Towns.bin", "T"}};

void write_files(const fs::path& folder, const Files& files) {
    for (const auto& [path, content] : files)
        test::write_file(folder / path, content);
}

test::ProgramResult shards(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"shards"};
    all.insert(all.end(), args.begin(), args.end());
    return test::run_program(test::built_program("ov-release"), all);
}

// The shards object printed by a successful run, read as the release would name it.
std::map<std::string, ShardRef> printed_shards(const test::ProgramResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, ShardRef> refs;
    const auto object = nlohmann::json::parse(run.out);
    for (const auto& [name, ref] : object.items())
        refs[name] = {ref.at("path"), ref.at("sha256")};
    return refs;
}

// Every entry of every shard, read with the shell's reader from the folder the keys are below.
std::map<std::string, ShardEntry> listed(const fs::path& key_root,
                                         const std::map<std::string, ShardRef>& refs) {
    std::map<std::string, ShardEntry> entries;
    for (const auto& [name, ref] : refs) {
        const auto text = test::read_file(key_root / ref.path);
        EXPECT_EQ(sha256_hex(text), ref.sha256) << name;
        EXPECT_EQ(fs::path(ref.path).filename().string(),
                  name + "." + ref.sha256.substr(0, 16) + ".json");
        const auto shard = parse_shard(text);
        EXPECT_TRUE(shard) << name;
        if (!shard) continue;
        for (const auto& entry : shard->files)
            EXPECT_TRUE(entries.emplace(entry.path, entry).second) << "twice: " << entry.path;
    }
    return entries;
}

TEST(ReleaseShards, ListEveryFileOnceWithItsSizeAndDigestAndTheShellSyncsThem) {
    test::TempDir dir;
    write_files(dir / "assets", some_files);
    const auto run = shards({(dir / "assets").string(), (dir / "out").string(), "--shards", "3"});
    const auto refs = printed_shards(run);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_TRUE(refs.contains("00") && refs.contains("02"));
    const auto entries = listed(dir / "out", refs);
    ASSERT_EQ(entries.size(), some_files.size());
    for (const auto& [path, content] : some_files) {
        ASSERT_TRUE(entries.contains(path)) << path;
        EXPECT_EQ(entries.at(path).size, content.size());
        EXPECT_EQ(entries.at(path).sha256, sha256_hex(content));
    }

    // The same files give the same shards; a changed file changes one shard alone.
    EXPECT_EQ(shards({(dir / "assets").string(), (dir / "again").string(), "--shards", "3"}).out,
              run.out);
    test::write_file(dir / "assets/maps/town.bin", "town!");
    const auto changed = printed_shards(
        shards({(dir / "assets").string(), (dir / "changed").string(), "--shards", "3"}));
    int differing = 0;
    for (const auto& [name, ref] : refs)
        differing += changed.at(name).sha256 != ref.sha256;
    EXPECT_EQ(differing, 1);

    // The shell syncs the assets from a release naming these shards.
    Release release;
    release.assets.shards = changed;
    release.assets.prefetch = {""};
    fs::copy(dir / "changed", dir / "assets", fs::copy_options::recursive);
    AssetCache cache = open_asset_cache(dir / "data");
    const auto report =
        sync_assets(cache, source::Folder{dir / "assets"}, release, [](std::string_view) {});
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->downloaded, some_files.size());
    EXPECT_EQ(test::read_file(dir / "data/assets/maps/town.bin"), "town!");
}

TEST(ReleaseShards, AnOutputFolderInsideTheAssetsIsLeftOutAndNamedByTheKeyPrefix) {
    test::TempDir dir;
    write_files(dir / "assets", {{"a.bin", "a"}, {"b/c.bin", "c"}});
    for (int run = 0; run < 2; ++run) {  // the second run finds the first one's shards
        const auto refs =
            printed_shards(shards({(dir / "assets").string(), (dir / "assets/.manifest").string(),
                                   "--key-prefix", ".manifest/"}));
        ASSERT_EQ(refs.size(), 1u);  // one shard per 4096 files
        EXPECT_TRUE(refs.at("00").path.starts_with(".manifest/00."));
        EXPECT_EQ(listed(dir / "assets", refs).size(), 2u);
    }
}

TEST(ReleaseShards, RefusesPathsTheShellCouldNotUse) {
    const struct {
        std::string path;     // refused, named in the error
        std::string partner;  // another file that makes it refused, if any
    } cases[] = {
        {"a..b", ""},
        {"maps/c:d", ""},
        {"\\y", ""},
        {".index.json", ""},
        {".index.json.tmp", ""},
        {".manifest/x", ""},
        {".manifest", ""},
        {".sync-journal", ""},
        {"maps/a.part", "maps/a.png"},  // the part file of maps/a.png
        {"maps/a.part", "maps/a"},
        {"maps/a.part/x.bin", "maps/a.png"},
        {"maps\\town.bin", ""},
        {"nul.txt", ""},
        {"maps/Com1.bin", ""},
        {"aux/x.bin", ""},
        {"maps./x.bin", ""},
        {"maps/x.bin ", ""},
        {"maps/town.png", "maps/Town.png"},  // one file on Windows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::TempDir dir;
        std::map<std::string, std::string> files = {{"fine.bin", "f"}, {c.path, "x"}};
        if (!c.partner.empty()) files[c.partner] = "p";
        write_files(dir / "assets", files);
        const auto run = shards({(dir / "assets").string(), (dir / "out").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(
            run.err.starts_with("ov-release shards: " + (dir / "assets" / c.path).string() + ": "))
            << run.err;
        if (!c.partner.empty()) {
            EXPECT_NE(run.err.find(c.partner), std::string::npos) << run.err;
        }
    }
}

TEST(ReleaseShards, UsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"a"},
                                                 {"a", "b", "c"},
                                                 {"a", "b", "--shards", "0"},
                                                 {"a", "b", "--shards", "x"},
                                                 {"a", "b", "--shards", "10001"},
                                                 {"a", "b", "--shards"},
                                                 {"a", "b", "--other", "1"}}) {
        const auto run = shards(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(run.err.starts_with("usage: ov-release shards ")) << run.err;
    }
}

}  // namespace
}  // namespace ov
