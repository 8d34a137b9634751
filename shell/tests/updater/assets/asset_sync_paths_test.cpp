// The asset sync and the paths a release names: paths that change from file to folder and back,
// names that would land on the cache's own files or another file's part file, shard names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "asset_fixture.hpp"
#include "core/utf8_path.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using test::AssetChannel;
using Files = std::map<std::string, std::string>;

// Syncs the data folder of `data` against a fresh channel holding the files.
Result<SyncReport> sync_release(const AssetChannel& data, const Files& files,
                                std::vector<std::string> prefetch = {""}) {
    AssetChannel release;
    release.put_shard("a", files);
    release.release.assets.prefetch = std::move(prefetch);
    AssetCache cache = data.open();
    return sync_assets(cache, source::Folder{release.server()}, release.release,
                       [](std::string_view) {});
}

TEST(AssetSyncPaths, AFileBecomesAFolderAndBackAndEmptiedFoldersGo) {
    const std::vector<Files> releases = {
        {{"maps/x.bin", "x"}, {"maps/y/z.bin", "z"}, {"keep.bin", "k"}},
        {{"maps", "now a file"}, {"keep.bin", "k"}},
        {{"maps/x.bin", "x again"}, {"keep.bin", "k"}},
        {{"maps/x.bin/inner.bin", "deeper"}, {"keep.bin", "k"}},
        {{"keep.bin", "k"}},
    };
    AssetChannel channel;
    for (std::size_t i = 0; i < releases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto report = sync_release(channel, releases[i]);
        ASSERT_TRUE(report) << report.error().long_form();
        std::vector<std::string> on_disk;
        for (const auto& entry : fs::recursive_directory_iterator(channel.cached(""))) {
            const auto path = entry.path().lexically_relative(channel.cached("")).generic_string();
            if (!path.starts_with(".")) on_disk.push_back(path);
        }
        std::ranges::sort(on_disk);
        // Only the release's files and their folders: nothing left of the one before.
        std::vector<std::string> expected;
        for (const auto& [path, content] : releases[i]) {
            EXPECT_EQ(test::read_file(channel.cached(path)), content);
            for (auto slash = path.find('/'); slash != path.npos; slash = path.find('/', slash + 1))
                expected.push_back(path.substr(0, slash));
            expected.push_back(path);
        }
        std::ranges::sort(expected);
        expected.erase(std::ranges::unique(expected).begin(), expected.end());
        EXPECT_EQ(on_disk, expected);
    }
}

TEST(AssetSyncPaths, WhatStandsInTheWayIsRemovedWhenTheReleaseDoesNotListIt) {
    const struct {
        const char* name;
        std::function<void(const AssetChannel&)> arrange;  // before a sync of a/b.bin
        std::vector<std::string> gone;
    } cases[] = {
        {"a file where a folder goes",
         [](const AssetChannel& c) { test::write_file(c.cached("a"), "by hand"); },
         {}},
        {"a folder where the file goes, with files the index does not name",
         [](const AssetChannel& c) {
             test::write_file(c.cached("a/b.bin/left.part"), "p");
             test::write_file(c.cached("a/b.bin/deep/x"), "x");
         },
         {}},
        {"a folder where the part file goes",
         [](const AssetChannel& c) { test::write_file(c.cached("a/b.part/x"), "x"); },
         {"a/b.part"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetChannel channel;
        c.arrange(channel);
        const auto report = sync_release(channel, {{"a/b.bin", "b"}});
        ASSERT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(test::read_file(channel.cached("a/b.bin")), "b");
        for (const auto& path : c.gone)
            EXPECT_FALSE(fs::exists(channel.cached(path))) << path;
    }
}

// What a folder holds: each path below it with its content, "<folder>" or "<link>".
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto path = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_symlink())
            tree[path] = "<link>";
        else
            tree[path] = entry.is_directory() ? "<folder>" : test::read_file(entry.path());
    }
    return tree;
}

// The player's links in the cache: the sync neither writes nor deletes through one. A link
// where the sync puts a file or a folder is replaced, itself, by what the release holds.
TEST(AssetSyncPaths, NothingIsWrittenOrRemovedThroughALink) {
    const struct {
        const char* name;
        std::function<void(const AssetChannel&, const fs::path& outside)> arrange;
    } cases[] = {
        {"a linked folder where a folder goes, holding a stale file and an obstacle",
         [](const AssetChannel& c, const fs::path& outside) {
             test::write_file(outside / "maps/x.bin/keep", "theirs");
             test::write_file(outside / "maps/old/only.bin", "o");
             fs::create_directories(c.cached(""));
             fs::create_directory_symlink(outside / "maps", c.cached("maps"));
             test::write_index_file(c.data(), {{"maps/old/only.bin", sha256_hex("o")}});
         }},
        {"a link to a folder where a folder of a missing folder goes",
         [](const AssetChannel& c, const fs::path& outside) {
             fs::create_directories(c.cached("maps"));
             fs::create_directories(outside / "elsewhere");
             fs::create_directory_symlink(outside / "elsewhere", c.cached("maps/x.bin"));
         }},
        {"a link where the part file goes",
         [](const AssetChannel& c, const fs::path& outside) {
             test::write_file(outside / "theirs.bin", "theirs");
             fs::create_directories(c.cached("maps"));
             fs::create_symlink(outside / "theirs.bin", c.cached("maps/x.part"));
         }},
        {"a link where the file goes",
         [](const AssetChannel& c, const fs::path& outside) {
             test::write_file(outside / "theirs.bin", "theirs");
             fs::create_directories(c.cached("maps"));
             fs::create_symlink(outside / "theirs.bin", c.cached("maps/x.bin"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir outside;
        AssetChannel channel;
        c.arrange(channel, outside.path());
        const auto before = tree_of(outside.path());

        const auto report = sync_release(channel, {{"maps/x.bin", "x"}});
        EXPECT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(tree_of(outside.path()), before);
        if (!report) continue;
        EXPECT_EQ(test::read_file(channel.cached("maps/x.bin")), "x");
        EXPECT_FALSE(fs::is_symlink(channel.cached("maps")));
        EXPECT_FALSE(fs::is_symlink(channel.cached("maps/x.bin")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(channel.cached("maps/x.part"))));
    }
}

TEST(AssetSyncPaths, PartFilesThatAStoppedSyncLeftGoWithTheNextSync) {
    test::TempDir outside;
    test::write_file(outside / "theirs.part", "theirs");
    const auto leave_parts = [&](const AssetChannel& channel) {
        // A kill during a sync to a release with other files.
        test::write_file(channel.cached("maps/gone.part"), "half");
        test::write_file(channel.cached("only/for/it.part"), "half");
        test::write_file(channel.cached("top.part"), "half");
        // Not part files of the sync: a file the release lists, a link, a file behind a link.
        fs::create_symlink(outside / "theirs.part", channel.cached("link.part"));
        fs::create_directory_symlink(outside.path(), channel.cached("linked"));
    };
    const std::vector<std::string> gone = {"maps/gone.part", "only", "top.part"};
    const struct {
        const char* name;
        Files files;  // the release of the next sync
        bool journal = false;
    } cases[] = {
        {"the next sync downloads", {{"keep.part", "listed"}, {"maps/a.png", "a2"}}},
        {"the next sync downloads nothing but finds the journal",
         {{"keep.part", "listed"}, {"maps/a.png", "a"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetChannel channel;
        ASSERT_TRUE(sync_release(channel, {{"keep.part", "listed"}, {"maps/a.png", "a"}}));
        leave_parts(channel);
        if (c.journal) test::write_file(channel.cached(".sync-journal"), "");

        const auto report = sync_release(channel, c.files);
        ASSERT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(report->downloaded, c.journal ? 0u : 1u);
        for (const auto& path : gone)
            EXPECT_FALSE(fs::exists(channel.cached(path))) << path;
        EXPECT_EQ(test::read_file(channel.cached("keep.part")), "listed");
        EXPECT_TRUE(fs::is_symlink(channel.cached("link.part")));
        EXPECT_EQ(test::read_file(outside / "theirs.part"), "theirs");
        EXPECT_TRUE(fs::exists(channel.cached("maps")));
    }
}

TEST(AssetSyncPaths, NamesOfTheCachesOwnFilesAndOfPartFilesAreBadKeys) {
    const struct {
        std::vector<std::string> paths;  // each with a file of one byte
        std::string bad;
    } cases[] = {
        {{".index.json"}, ".index.json"},
        {{".index.json.tmp"}, ".index.json.tmp"},
        {{".sync-journal"}, ".sync-journal"},
        {{".manifest"}, ".manifest"},
        {{".manifest/a.0123456789abcdef.json"}, ".manifest/a.0123456789abcdef.json"},
        {{"./.index.json"}, "./.index.json"},
        {{"a//b"}, "a//b"},
        {{"a/./b"}, "a/./b"},
        {{"a/"}, "a/"},
        {{""}, ""},
        {{std::string("a\0b", 3)}, std::string("a\0b", 3)},
        {{"maps/a.png", "maps/a.part"}, "maps/a.part"},
        {{"maps/a", "maps/a.part"}, "maps/a.part"},
        {{"maps/a.png", "maps/a.part/x.bin"}, "maps/a.part/x.bin"},
        {{"maps\\town.bin"}, "maps\\town.bin"},
        {{"maps/Nul.txt"}, "maps/Nul.txt"},
        {{"com1/x.bin"}, "com1/x.bin"},
        {{"maps./x.bin"}, "maps./x.bin"},
        {{"maps/x.bin "}, "maps/x.bin "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        AssetChannel channel;
        std::vector<ShardEntry> entries = {{"x.bin", 1, sha256_hex("v")}};
        for (const auto& path : c.paths)
            entries.push_back({path, 1, sha256_hex("v")});
        channel.put_shard_entries("a", entries);
        channel.put_file("x.bin", "v");
        for (const auto& path : c.paths)
            if (path.find('\0') == path.npos && !path.empty() && !path.ends_with('/'))
                channel.put_file(path, "v");
        channel.release.assets.prefetch = {"x"};
        ASSERT_TRUE(channel.sync());
        const auto index_before = test::read_file(channel.cached(".index.json"));

        channel.release.assets.prefetch = {""};
        const auto report = channel.sync();
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().long_form(), "bad key " + c.bad);
        EXPECT_EQ(test::read_file(channel.cached(".index.json")), index_before);
        EXPECT_FALSE(fs::exists(channel.cached(".sync-journal")));
    }
}

TEST(AssetSyncPaths, KeysThatDifferOnlyInCaseFailTheSyncBeforeAnythingIsWritten) {
    AssetChannel channel;
    channel.put_shard("a", {{"old.bin", "o"}, {"x.bin", "x"}});
    channel.release.assets.prefetch = {""};
    ASSERT_TRUE(channel.sync());
    const auto index_before = test::read_file(channel.cached(".index.json"));

    // The two keys lie in different shards: the whole manifest is compared.
    channel.release.assets.shards.clear();
    channel.put_shard("a", {{"maps/Town.png", "T"}, {"x.bin", "x"}});
    channel.put_shard("b", {{"maps/town.png", "t"}});
    const auto report = channel.sync();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().long_form(), "bad key maps/town.png");
    EXPECT_EQ(test::read_file(channel.cached(".index.json")), index_before);
    EXPECT_EQ(test::read_file(channel.cached("old.bin")), "o");  // not even a stale file goes
    EXPECT_FALSE(fs::exists(channel.cached("maps")));
    EXPECT_FALSE(fs::exists(channel.cached(".sync-journal")));
}

TEST(AssetSyncPaths, AKeyWithAccentsAndSpacesIsWrittenUnderExactlyThatName) {
    const Files files = {{"maps/caf\xc3\xa9 menu.png", "menu"}, {"\xf0\x9f\x8e\xae/a b.bin", "ab"}};
    AssetChannel channel;
    const auto report = sync_release(channel, files);
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->downloaded, files.size());
    Files on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(channel.cached(""))) {
        const auto path = generic_utf8_of(entry.path().lexically_relative(channel.cached("")));
        if (entry.is_regular_file() && !path.starts_with("."))
            on_disk[path] = test::read_file(entry.path());
    }
    EXPECT_EQ(on_disk, files);
    EXPECT_EQ(test::read_index_file(channel.data()).size(), files.size());
}

TEST(AssetSyncPaths, ShardNamesAndDigestsThatWouldLeaveTheShardFolderAreRefused) {
    const struct {
        std::string name;
        std::string sha256;  // empty: the shard's own
        std::string error;
    } cases[] = {
        {"../../escaped", "", "manifest shard ../../escaped: bad name"},
        {"a/b", "", "manifest shard a/b: bad name"},
        {"a\\b", "", "manifest shard a\\b: bad name"},
        {std::string("a\0b", 3), "", std::string("manifest shard a\0b: bad name", 28)},
        {"", "", "manifest shard : bad name"},
        {"a", "/../../../escaped", "manifest shard a: bad sha256"},
        {"a", "ABCDEF", "manifest shard a: bad sha256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetChannel channel;
        channel.put_shard("a", {{"x.bin", "x"}});
        auto shard = channel.release.assets.shards.at("a");
        if (!c.sha256.empty()) shard.sha256 = c.sha256;
        channel.release.assets.shards.clear();
        channel.release.assets.shards[c.name] = shard;

        const auto report = channel.sync();
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().long_form(), c.error);
        // Checked before anything is fetched or written.
        EXPECT_FALSE(fs::exists(channel.data()));
    }
}

}  // namespace
}  // namespace ov
