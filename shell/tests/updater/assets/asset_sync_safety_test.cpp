// The asset sync when it stops part-way (an error, or a kill at any request) and when a journal
// of an earlier sync is found: the saved index never vouches for bytes that are not on disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "asset_fixture.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Two releases of the same files: "a.bin" and "d/c.bin" change without changing their size,
// "b.bin" stays, "e.bin" is new in the second.
const Files first_files = {{"a.bin", "1111"}, {"b.bin", "bbbb"}, {"d/c.bin", "c1"}};
const Files second_files = {
    {"a.bin", "2222"}, {"b.bin", "bbbb"}, {"d/c.bin", "c2"}, {"e.bin", "eeeee"}};

// A release's channel; syncs a data folder of the test's choice against it.
struct Release {
    test::AssetChannel channel;
    explicit Release(const Files& files) {
        channel.put_shard("a", files);
        channel.release.assets.prefetch = {""};
    }
    Result<SyncReport> sync(const fs::path& data, const UpdateSource& source) const {
        AssetCache cache = open_asset_cache(data);
        return sync_assets(cache, source, channel.release, [](std::string_view) {});
    }
    Result<SyncReport> sync(const fs::path& data) const {
        return sync(data, source::Folder{channel.server()});
    }
};

void expect_files(const fs::path& data, const Files& files) {
    for (const auto& [path, content] : files)
        EXPECT_EQ(test::read_file(data / "assets" / path), content) << path;
}

TEST(AssetSyncSafety, WhateverRequestASyncStopsAtTheNextSyncGivesEitherReleasesBytes) {
    const Release first(first_files);
    const Release second(second_files);
    test::ScratchDir dir;
    const auto data = dir / "data";
    ASSERT_TRUE(first.sync(data));

    // Serves the second release; at each request the data folder is copied as a kill at that
    // instant would leave it.
    test::TestHttpServer http;
    http.routes().set_mount_point("/", second.channel.server().string());
    std::mutex mutex;
    std::vector<fs::path> snapshots;
    std::string journal_at_first_asset;
    http.routes().set_pre_routing_handler([&](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(mutex);
        const auto snapshot = dir / ("killed-" + std::to_string(snapshots.size()));
        fs::copy(data, snapshot, fs::copy_options::recursive);
        snapshots.push_back(snapshot);
        if (request.path == "/a.bin")
            journal_at_first_asset = test::read_file(data / "assets/.sync-journal");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto source = open_source(http.url());
    ASSERT_TRUE(source);
    ASSERT_TRUE(second.sync(data, *source));
    expect_files(data, second_files);
    EXPECT_FALSE(fs::exists(data / "assets/.sync-journal"));
    // Before the first replacement, the journal names the changing files the index names.
    EXPECT_EQ(journal_at_first_asset, std::string("a.bin\0d/c.bin\0", 14));

    ASSERT_EQ(snapshots.size(), 4u);  // the shard and the three changed files
    for (const auto& snapshot : snapshots) {
        SCOPED_TRACE(snapshot.filename().string());
        for (const Release* release : {&first, &second, &first}) {
            const auto report = release->sync(snapshot);
            ASSERT_TRUE(report) << report.error().long_form();
            expect_files(snapshot, release == &first ? first_files : second_files);
        }
    }
}

TEST(AssetSyncSafety, AFailedSyncSavesWhatItReplaced) {
    const Release first(first_files);
    const Release second(second_files);
    fs::remove(second.channel.server() / "e.bin");  // the last file of the work list
    for (const bool back_to_first : {true, false}) {
        SCOPED_TRACE(back_to_first ? "back to the first release" : "the server gets the file");
        test::ScratchDir dir;
        const auto data = dir / "data";
        ASSERT_TRUE(first.sync(data));
        const auto failed = second.sync(data);
        ASSERT_FALSE(failed);
        EXPECT_EQ(test::read_index_file(data), (Files{{"a.bin", sha256_hex("2222")},
                                                      {"b.bin", sha256_hex("bbbb")},
                                                      {"d/c.bin", sha256_hex("c2")}}));
        EXPECT_FALSE(fs::exists(data / "assets/.sync-journal"));

        // Not a file of the second release's reported as current, nor one fetched twice.
        const Release& next = back_to_first ? first : second;
        if (!back_to_first) test::write_file(second.channel.server() / "e.bin", "eeeee");
        const auto report = next.sync(data);
        ASSERT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(report->downloaded, back_to_first ? 2u : 1u);
        expect_files(data, back_to_first ? first_files : second_files);
    }
}

TEST(AssetSyncSafety, AJournalFoundAtTheStartDropsTheIndexEntriesItNames) {
    const struct {
        const char* name;
        std::function<void(const fs::path& assets)> leave;
        std::uint64_t downloaded;  // of a.bin and b.bin, both holding other bytes of their size
    } cases[] = {
        {"journal naming a.bin",
         [](const fs::path& assets) {
             test::write_file(assets / ".sync-journal", {"a.bin\0", 6});
         },
         1},
        {"journal cut short",
         [](const fs::path& assets) {
             test::write_file(assets / ".sync-journal", {"x.bin\0b.b", 9});
         },
         0},
        {"journal naming both",
         [](const fs::path& assets) {
             test::write_file(assets / ".sync-journal", {"a.bin\0b.bin\0", 12});
         },
         2},
        {"journal that cannot be read",
         [](const fs::path& assets) { fs::create_directories(assets / ".sync-journal"); }, 2},
        {"no journal", [](const fs::path&) {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Release release({{"a.bin", "aaaa"}, {"b.bin", "bbbb"}});
        test::ScratchDir dir;
        const auto data = dir / "data";
        ASSERT_TRUE(release.sync(data));
        test::write_file(data / "assets/a.bin", "AAAA");
        test::write_file(data / "assets/b.bin", "BBBB");
        c.leave(data / "assets");

        const auto report = release.sync(data);
        ASSERT_TRUE(report) << report.error().long_form();
        EXPECT_EQ(report->downloaded, c.downloaded);
        EXPECT_FALSE(fs::exists(data / "assets/.sync-journal"));
        EXPECT_EQ(test::read_index_file(data).size(), 2u);
    }
}

}  // namespace
}  // namespace ov
