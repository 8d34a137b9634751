// The asset sync against a channel folder: manifest, stale files, the work list, the current
// rule, downloads, progress and errors.
#include "updater/assets/asset_sync.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "asset_fixture.hpp"
#include "core/utf8_path.hpp"
#include "test_support.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using test::AssetChannel;

// Iteration order of a directory_iterator is unspecified, so the names are sorted before tests
// compare them with literal lists. Subfolders appear by name without being entered, and a missing
// folder throws, which fails the calling test.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// No prefix is set here, so the work list stays empty (checked is 0) while the shards are still
// fetched and merged: both paths count as listed, yet neither x.bin nor y.bin reaches the cache
// folder.
TEST(AssetSync, WithoutPrefetchFetchesShardsDropsStaleFilesWritesTheIndexAndDownloadsNothing) {
    AssetChannel channel;
    channel.put_shard("a", {{"x.bin", "xx"}});
    channel.put_shard("b", {{"y.bin", "yyy"}});
    // The stale file needs its index entry as well as its bytes, because removal goes by the
    // index. A file without an entry would be left alone.
    test::write_file(channel.cached("old.bin"), "old");
    test::write_index_file(channel.data(), {{"old.bin", sha256_hex("old")}});

    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->shards_fetched, 2u);
    EXPECT_EQ(report->listed, 2u);
    EXPECT_EQ(report->checked, 0u);
    EXPECT_EQ(report->downloaded, 0u);
    EXPECT_EQ(report->bytes, 0u);
    EXPECT_EQ(report->removed, 1u);
    EXPECT_FALSE(fs::exists(channel.cached("old.bin")));
    EXPECT_FALSE(fs::exists(channel.cached("x.bin")));
    // Compared as raw text: dropping the last entry must still write an index, and that is an
    // empty object rather than a missing or empty file.
    EXPECT_EQ(test::read_file(channel.cached(".index.json")), "{}");
    EXPECT_EQ(folder_names(channel.cached(".manifest")).size(), 2u);
    EXPECT_TRUE(channel.log_lines.empty());
}

// A prefix is compared as plain text, not as a folder name. "map" therefore also takes
// "mapsx.bin", while "maps/" stops at the slash and leaves it out. The empty prefix matches every
// path.
TEST(AssetSync, DownloadsExactlyThePathsUnderAPrefetchPrefix) {
    const std::map<std::string, std::string> files = {
        {"maps/town.bin", "town"}, {"maps/x/y.bin", "y"}, {"mapsx.bin", "mx"}};
    const std::vector<std::string> all = {"maps/town.bin", "maps/x/y.bin", "mapsx.bin"};
    // The row with "maps/x/" and "maps/x/y" has two prefixes matching the same file. It must be
    // checked and downloaded once, so the expected count is 1, not 2.
    const struct {
        std::vector<std::string> prefetch;
        std::vector<std::string> downloaded;
    } cases[] = {
        {{"maps/"}, {"maps/town.bin", "maps/x/y.bin"}},
        {{"map"}, all},
        {{""}, all},
        {{"maps/", "mapsx"}, all},
        {{"maps/x/", "maps/x/y"}, {"maps/x/y.bin"}},
        {{"sounds/"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.prefetch));
        AssetChannel channel;
        channel.put_shard("a", files);
        channel.release.assets.prefetch = c.prefetch;
        const auto report = channel.sync();
        ASSERT_TRUE(report) << report.error().long_form();
        // The manifest holds all three paths whatever the prefixes are; the prefixes narrow just
        // the work list counted by checked.
        EXPECT_EQ(report->listed, 3u);
        EXPECT_EQ(report->checked, c.downloaded.size());
        EXPECT_EQ(report->downloaded, c.downloaded.size());
        // Summed from the contents of the wanted files. For "maps/" that is 4 for "town" plus 1
        // for "y", so 5 bytes.
        std::uint64_t bytes = 0;
        for (const auto& path : all) {
            const bool wanted = std::ranges::find(c.downloaded, path) != c.downloaded.end();
            EXPECT_EQ(fs::exists(channel.cached(path)), wanted) << path;
            if (wanted) {
                EXPECT_EQ(test::read_file(channel.cached(path)), files.at(path));
                bytes += files.at(path).size();
            }
        }
        EXPECT_EQ(report->bytes, bytes);
        // The whole index is compared, so an entry for a listed path that was not downloaded would
        // fail the test too. For "sounds/" it must be empty.
        std::map<std::string, std::string> index;
        for (const auto& path : c.downloaded)
            index[path] = sha256_hex(files.at(path));
        EXPECT_EQ(test::read_index_file(channel.data()), index);
    }
}

// The cached other.bin has neither the digest nor the content the release lists. As its path is
// still in a shard it is not stale, and as no prefix covers it, it is not updated: the file and
// its index entry both keep the older state.
TEST(AssetSync, AFileOutsideEveryPrefixIsNeitherExaminedNorRemoved) {
    AssetChannel channel;
    channel.put_shard("a", {{"maps/a.bin", "a"}, {"other.bin", "new"}});
    fs::remove(channel.server() / "other.bin");  // a fetch of it would fail the sync
    channel.release.assets.prefetch = {"maps/"};
    test::write_file(channel.cached("other.bin"), "older");
    test::write_index_file(channel.data(), {{"other.bin", sha256_hex("older")}});

    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->checked, 1u);
    EXPECT_EQ(report->removed, 0u);
    EXPECT_EQ(test::read_file(channel.cached("other.bin")), "older");
    EXPECT_EQ(test::read_index_file(channel.data()),
              (std::map<std::string, std::string>{{"maps/a.bin", sha256_hex("a")},
                                                  {"other.bin", sha256_hex("older")}}));
}

// A file is current when its index digest equals the manifest's and its length on disk equals the
// listed size. The bytes are not hashed again, so "CONTENT", also 7 bytes long, passes as
// "content" and stays on disk.
TEST(AssetSync, ACachedFileIsCurrentByIndexDigestAndLengthAlone) {
    const struct {
        const char* name;
        std::function<void(AssetChannel&)> change;
        bool downloaded;
        const char* content_after;
    } cases[] = {
        {"untouched", [](AssetChannel&) {}, false, "content"},
        {"deleted by hand", [](AssetChannel& c) { fs::remove(c.cached("m/f.bin")); }, true,
         "content"},
        {"length changed",
         [](AssetChannel& c) { test::write_file(c.cached("m/f.bin"), "content!"); }, true,
         "content"},
        {"shorter", [](AssetChannel& c) { test::write_file(c.cached("m/f.bin"), ""); }, true,
         "content"},
        {"same length, other content",
         [](AssetChannel& c) { test::write_file(c.cached("m/f.bin"), "CONTENT"); }, false,
         "CONTENT"},
        {"index names another digest",
         [](AssetChannel& c) {
             // The bytes on disk are right here and the entry alone is wrong. The file is still
             // fetched again, since nothing but the index says which content it holds.
             test::write_index_file(c.data(), {{"m/f.bin", sha256_hex("other")}});
         },
         true, "content"},
        {"index without the path", [](AssetChannel& c) { test::write_index_file(c.data(), {}); },
         true, "content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetChannel channel;
        channel.put_shard("a", {{"m/f.bin", "content"}});
        channel.release.assets.prefetch = {""};
        // The first sync brings file and index into agreement. Each case then disturbs one of the
        // two, and the second sync's report shows whether that was noticed.
        ASSERT_TRUE(channel.sync());
        c.change(channel);
        const auto report = channel.sync();
        ASSERT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(report->downloaded, c.downloaded ? 1u : 0u);
        // 7 is the length of "content": a replaced file counts with its full size, also when the
        // old copy was only one byte too long.
        EXPECT_EQ(report->bytes, c.downloaded ? 7u : 0u);
        EXPECT_EQ(test::read_file(channel.cached("m/f.bin")), c.content_after);
        // Holds for the kept "CONTENT" as well: the index records the digest the release lists,
        // not one computed from the disk.
        EXPECT_EQ(test::read_index_file(channel.data()),
                  (std::map<std::string, std::string>{{"m/f.bin", sha256_hex("content")}}));
    }
}

TEST(AssetSync, ShardsAreReadFromTheirCacheFileWhenItHasTheirDigest) {
    AssetChannel channel;
    channel.put_shard("a", {{"x.bin", "x"}});
    channel.put_shard("b", {{"y.bin", "y"}});
    ASSERT_EQ(channel.sync()->shards_fetched, 2u);
    // Cache file names begin with the shard's name and a dot, so the first of the sorted names
    // belongs to shard a.
    const auto cache_a =
        channel.cached(".manifest") / fs::path(folder_names(channel.cached(".manifest"))[0]);
    const auto shard_a = test::read_file(cache_a);

    // Both intact: nothing is fetched, not even from a channel that lost its shards.
    fs::remove_all(channel.server() / "shards");
    // With the server's shard folder gone, a fetch would end this sync with an error. Success with
    // 0 fetched means both shards came from their cache files.
    auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->shards_fetched, 0u);
    EXPECT_EQ(report->listed, 2u);

    // A cache file with other content is fetched again and overwritten.
    channel.put_shard("a", {{"x.bin", "x"}});
    // This is well-formed JSON that lists no files, so parsing alone might not expose it. The
    // digest has to. If it were used, listed would drop from 2 to 1.
    test::write_file(cache_a, "{\"files\":[]}");
    report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    // Shard b's file was not put back on the server, so b must still come from its cache file
    // while a is fetched.
    EXPECT_EQ(report->shards_fetched, 1u);
    EXPECT_EQ(report->listed, 2u);
    EXPECT_EQ(test::read_file(cache_a), shard_a);
}

// The cache file only saves a later fetch. When it cannot be written the sync goes on with the
// fetched bytes, whose digest has already been checked, and still downloads the asset.
TEST(AssetSync, AShardWhoseCacheFileCannotBeWrittenIsReadFromItsCheckedBytes) {
    AssetChannel channel;
    channel.put_shard("a", {{"x.bin", "x"}});
    channel.release.assets.prefetch = {""};
    // A folder takes the cache file's name: its write fails.
    const auto& shard = channel.release.assets.shards.at("a");
    // The name must match the one the sync builds, which is the shard, the first 16 digits of its
    // digest, then ".json". With a different name the write would succeed and the test would prove
    // nothing.
    fs::create_directories(channel.cached(".manifest") /
                           ("a." + shard.sha256.substr(0, 16) + ".json"));

    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->shards_fetched, 1u);
    EXPECT_EQ(report->downloaded, 1u);
    EXPECT_EQ(test::read_file(channel.cached("x.bin")), "x");
}

TEST(AssetSync, ShardCacheFilesAreNamedByShardAndDigestAndStaleOnesDeleted) {
    AssetChannel channel;
    channel.put_shard("a", {{"x.bin", "x"}});
    channel.put_shard("b", {{"y.bin", "y"}});
    channel.put_shard("c", {});
    ASSERT_TRUE(channel.sync());
    // Reads the release at each call, so name("a") gives a new name once shard a is put again with
    // other content. The old name is kept in first_a for that reason.
    const auto name = [&](const std::string& shard) {
        return shard + "." + channel.release.assets.shards.at(shard).sha256.substr(0, 16) + ".json";
    };
    const auto first_a = name("a");
    EXPECT_EQ(folder_names(channel.cached(".manifest")),
              (std::vector<std::string>{first_a, name("b"), name("c")}));

    // Covers four kinds of leftover: a file no sync wrote, a folder with content, the cache file
    // of a's earlier digest, and that of shard c, which leaves the release.
    test::write_file(channel.cached(".manifest/junk.json"), "x");
    test::write_file(channel.cached(".manifest/folder/x"), "x");
    channel.put_shard("a", {{"x.bin", "x2"}});
    channel.release.assets.shards.erase("c");
    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->shards_fetched, 1u);
    // Makes sure the digest prefix really changed. Otherwise the list below could not show that
    // a's earlier cache file was deleted.
    ASSERT_NE(name("a"), first_a);
    // A folder with content cannot be deleted; that failure is ignored.
    EXPECT_EQ(folder_names(channel.cached(".manifest")),
              (std::vector<std::string>{name("a"), name("b"), "folder"}));
}

// Shard b is put first, yet its x.bin entry wins over a's. Later therefore means later by shard
// name, not by the order in which the shards were added.
TEST(AssetSync, ALaterShardReplacesTheSamePathOfAnEarlierOne) {
    AssetChannel channel;
    channel.put_shard_entries("b", {{"x.bin", 3, sha256_hex("new")}});
    channel.put_shard_entries("a",
                              {{"x.bin", 3, sha256_hex("old")}, {"y.bin", 1, sha256_hex("y")}});
    channel.put_file("x.bin", "new");
    channel.put_file("y.bin", "y");
    // Limits the download to x.bin. y.bin is listed but not fetched, and the manifest must still
    // find it.
    channel.release.assets.prefetch = {"x"};
    // The cache is opened here, rather than inside the sync call, so that the manifest and the
    // source the sync leaves in it can be inspected afterwards.
    AssetCache cache = channel.open();
    const auto report = channel.sync(cache);
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->listed, 2u);
    ASSERT_TRUE(cache.manifest.find("x.bin"));
    EXPECT_EQ(cache.manifest.find("x.bin")->sha256, sha256_hex("new"));
    EXPECT_EQ(cache.manifest.find("y.bin")->size, 1u);
    EXPECT_EQ(test::read_file(channel.cached("x.bin")), "new");
    ASSERT_TRUE(cache.source);
    EXPECT_EQ(std::get<source::Folder>(*cache.source).path, channel.server());
}

// removed counts index entries, not deleted files: gone.bin has no file and here.bin has one, and
// both count. An entry whose file is missing is thus no error, and it does not linger in the
// index.
TEST(AssetSync, IndexEntriesInNoShardAreDeletedAndCountedEvenWhenTheFileIsGone) {
    AssetChannel channel;
    channel.put_shard("a", {{"keep.bin", "k"}});
    channel.release.assets.prefetch = {""};
    test::write_file(channel.cached("here.bin"), "h");
    test::write_file(channel.cached("unindexed.bin"), "u");
    test::write_index_file(channel.data(),
                           {{"gone.bin", sha256_hex("g")}, {"here.bin", sha256_hex("h")}});

    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->removed, 2u);
    EXPECT_FALSE(fs::exists(channel.cached("here.bin")));
    EXPECT_TRUE(fs::exists(channel.cached("unindexed.bin")));  // never written by a sync
    EXPECT_EQ(test::read_index_file(channel.data()),
              (std::map<std::string, std::string>{{"keep.bin", sha256_hex("k")}}));
}

// The three paths differ only in their extension. Downloads running at once would mix their bytes
// in the shared part file, so each content is checked, and the folder listing shows that no part
// file remains.
TEST(AssetSync, FilesSharingAPartFileAreDownloadedOneAfterTheOther) {
    AssetChannel channel;
    channel.put_shard("a", {{"maps/a.png", "png"}, {"maps/a.jpg", "jpeg"}, {"maps/a", "none"}});
    channel.release.assets.prefetch = {"maps/"};
    const auto report = channel.sync();
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->downloaded, 3u);
    EXPECT_EQ(test::read_file(channel.cached("maps/a.png")), "png");
    EXPECT_EQ(test::read_file(channel.cached("maps/a.jpg")), "jpeg");
    EXPECT_EQ(test::read_file(channel.cached("maps/a")), "none");
    EXPECT_EQ(folder_names(channel.cached("maps")),
              (std::vector<std::string>{"a", "a.jpg", "a.png"}));
}

TEST(AssetSync, SavesTheIndexAndLogsProgressEveryFiveHundredFiles) {
    AssetChannel channel;
    std::map<std::string, std::string> files;
    // Zero-padded to four digits, so the text order of the paths equals their numeric order, from
    // f/0000 to f/1233.
    for (int i = 0; i < 1234; ++i)
        files[fmt::format("f/{:04}", i)] = std::to_string(i);
    channel.put_shard("a", files);
    channel.release.assets.prefetch = {"f/"};

    std::vector<std::size_t> saved_at_log;
    AssetCache cache = channel.open();
    // Calls sync_assets directly to pass its own log callback. The callback reads the index from
    // disk while the sync is still running, which shows what a stop at that moment would leave
    // behind.
    const auto report = sync_assets(
        cache, source::Folder{channel.server()}, channel.release, [&](std::string_view line) {
            channel.log_lines.emplace_back(line);
            saved_at_log.push_back(test::read_index_file(channel.data()).size());
        });
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->downloaded, 1234u);
    EXPECT_EQ(channel.log_lines,
              (std::vector<std::string>{"assets: 500/1234", "assets: 1000/1234"}));
    // Each progress line follows a save of everything downloaded so far; the last save ends it.
    EXPECT_EQ(saved_at_log, (std::vector<std::size_t>{500, 1000}));
    // No progress line is due for the last 234 files, because 1234 is not a multiple of 500. Only
    // the save at the end records them.
    EXPECT_EQ(test::read_index_file(channel.data()).size(), 1234u);
    EXPECT_FALSE(fs::exists(channel.cached(".index.json.tmp")));
}

TEST(AssetSync, AnInvalidIndexIsIgnoredAndRewritten) {
    // One bad part discards the whole index. The text with a trailing {} starts with a valid
    // object and the last one lacks just its closing brace, but neither may contribute its a.bin
    // entry.
    for (const char* text : {"not json", "", "[]", "{\"a.bin\":1}", "{\"a.bin\":\"x\"} {}",
                             "{\"a.bin\":{\"b\":\"c\"}}", "{\"a.bin\":\"x\""}) {
        SCOPED_TRACE(text);
        AssetChannel channel;
        channel.put_shard("a", {{"a.bin", "a"}, {"b.bin", "b"}});
        channel.release.assets.prefetch = {""};
        ASSERT_TRUE(channel.sync());
        test::write_file(channel.cached(".index.json"), text);

        AssetCache cache = channel.open();
        EXPECT_TRUE(cache.index.empty());
        EXPECT_EQ(test::read_file(channel.cached(".index.json")), text);  // open writes nothing
        const auto report = channel.sync(cache);
        ASSERT_TRUE(report) << report.error().long_form();
        // Both files on disk are intact from the first sync. Without entries to vouch for them
        // they are downloaded again, so a lost index costs transfers but not correctness.
        EXPECT_EQ(report->downloaded, 2u);
        EXPECT_EQ(test::read_index_file(channel.data()).size(), 2u);
    }
}

// Each path is tried in two roles. Listed by a release and covered by a prefix, it ends the sync
// with an error. Found only in the index, it loses its entry, but no file is touched, since a
// deletion could land outside the cache folder.
TEST(AssetSync, RefusedPathsFailTheWorkListAndAreDroppedFromTheIndexWithoutDeleting) {
    test::TempDir outside;
    const std::vector<std::string> refused = {
        "../victim", "a/../victim", "x..y",          (outside / "victim").string(),
        "\\victim",  "c:victim",    "maps/c:victim", "maps\\victim",
        "nul.txt",   "victim."};
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        {
            AssetChannel channel;
            // No such file is put on the server. The exact "bad key" text therefore also shows
            // that the path is refused before a read of it is tried, which would give a different
            // error.
            channel.put_shard_entries("a", {{path, 1, sha256_hex("v")}});
            channel.release.assets.prefetch = {""};
            const auto report = channel.sync();
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error().long_form(), "bad key " + path);
        }
        AssetChannel channel;
        channel.put_shard("a", {});
        // Some systems resolve "a/../victim" only if folder a exists. Without it a wrongly
        // attempted delete would miss its victim and go unnoticed.
        fs::create_directories(channel.cached("a"));
        // The places a refused path could lead to if it were simply joined to the cache folder,
        // for example "../victim" to the data folder and "a/../victim" to the cache folder itself.
        // All are written and checked for each path.
        const std::vector<fs::path> victims = {
            channel.data() / "victim",       channel.cached("victim"),
            channel.cached("x..y"),          outside / "victim",
            channel.cached("\\victim"),      channel.cached("c:victim"),
            channel.cached("maps/c:victim"), channel.cached("maps\\victim"),
            channel.cached("nul.txt"),       channel.cached("victim.")};
        for (const auto& victim : victims)
            test::write_file(victim, "v");
        test::write_index_file(channel.data(), {{path, sha256_hex("v")}});
        const auto report = channel.sync();
        ASSERT_TRUE(report) << report.error().long_form();
        // The dropped entry counts as removed although no file was deleted.
        EXPECT_EQ(report->removed, 1u);
        EXPECT_EQ(test::read_index_file(channel.data()).size(), 0u);
        for (const auto& victim : victims)
            EXPECT_TRUE(fs::exists(victim)) << victim;
    }
}

// Each case starts from a release that would sync without error, and arrange breaks one thing in
// it. error_start takes the channel because most texts contain paths that depend on its folders.
TEST(AssetSync, FailuresEndTheSyncWithTheirText) {
    const struct {
        const char* name;
        std::function<void(AssetChannel&)> arrange;
        std::function<std::string(const AssetChannel&)> error_start;
    } cases[] = {
        {"shard missing on the server",
         [](AssetChannel& c) { fs::remove(c.server() / "shards/a.json"); },
         [](const AssetChannel& c) {
             return "read " + utf8_of(c.server() / path_from_utf8("shards/a.json")) + ": ";
         }},
        {"shard with another digest",
         [](AssetChannel& c) { c.release.assets.shards["a"].sha256 = sha256_hex("other"); },
         [](const AssetChannel&) { return std::string("manifest shard a: wrong sha256"); }},
        {"shard not a shard file",
         [](AssetChannel& c) {
             // The entry has a path and a size but no digest. The release's digest is set to match
             // this text, so the shard passes the digest check and the failure has to come from
             // reading it.
             test::write_file(c.server() / "shards/a.json", "{\"files\":[[\"x\",1]]}");
             c.release.assets.shards["a"].sha256 = sha256_hex("{\"files\":[[\"x\",1]]}");
         },
         [](const AssetChannel&) { return std::string(); }},
        {"asset missing on the server", [](AssetChannel& c) { fs::remove(c.server() / "m/x.bin"); },
         [](const AssetChannel& c) {
             return "read " + utf8_of(c.server() / path_from_utf8("m/x.bin")) + ": ";
         }},
        {"cache folder is a file",
         [](AssetChannel& c) { test::write_file(c.data() / "assets", "file"); },
         [](const AssetChannel& c) {
             // The folder for the shard cache files is named because it lies below "assets", which
             // is a file here, so it cannot be created.
             return "create folder " + c.cached(".manifest").string() + ": ";
         }},
        {"asset folder is a file the release lists",
         [](AssetChannel& c) {
             // "m" is current: the release lists a file and a folder of the same name.
             c.put_shard_entries("a",
                                 {{"m/x.bin", 1, sha256_hex("x")}, {"m", 4, sha256_hex("file")}});
             // Four bytes and a matching index digest make "m" current, so it is neither replaced
             // nor removed. Downloading m/x.bin then needs a folder where this file stands.
             test::write_file(c.cached("m"), "file");
             test::write_index_file(c.data(), {{"m", sha256_hex("file")}});
         },
         [](const AssetChannel& c) { return "create folder " + c.cached("m").string() + ": "; }},
        {"index cannot be replaced",
         [](AssetChannel& c) { fs::create_directories(c.cached(".index.json/x")); },
         [](const AssetChannel& c) {
             // The target is a folder with content, which a rename cannot replace. The new index
             // has been written to its temporary file by then, so the error comes from the last
             // step of the save.
             return "rename " + c.cached(".index.json.tmp").string() + " to " +
                    c.cached(".index.json").string() + ": ";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetChannel channel;
        channel.put_shard("a", {{"m/x.bin", "x"}});
        channel.release.assets.prefetch = {""};
        c.arrange(channel);
        const auto report = channel.sync();
        ASSERT_FALSE(report);
        // A text ending in ": " is a context over the system's or the reader's own text.
        const auto text = report.error().long_form();
        const auto expected = c.error_start(channel);
        EXPECT_TRUE(text.starts_with(expected)) << text;
        // An empty expectation, as for the malformed shard, asks only that there is some text. One
        // ending in ": " needs a cause after it. The wrong shard digest is the one case whose text
        // is compared whole.
        if (expected.empty() || expected.ends_with(": "))
            EXPECT_GT(text.size(), expected.size()) << text;
        else
            EXPECT_EQ(text, expected);
    }
}

}  // namespace
}  // namespace ov
