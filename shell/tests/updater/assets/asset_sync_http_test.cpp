// The asset sync against a channel served over HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "../fetch/first_connection_server.hpp"
#include "asset_fixture.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Serves the channel folder and records each request's path and client port as the request
// arrives, before it is answered: a record made after the answer (the server's logger) can come
// after the client's next request, on another connection.
class ChannelServer {
public:
    explicit ChannelServer(const fs::path& folder) {
        m_http.routes().set_mount_point("/", folder.string());
        m_http.routes().set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                const std::lock_guard lock(m_mutex);
                m_paths.push_back(request.path);
                m_ports.insert(request.remote_port);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    std::string url(std::string_view path = "") const { return m_http.url(path); }
    std::vector<std::string> paths() {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }
    std::size_t connections() {
        const std::lock_guard lock(m_mutex);
        return m_ports.size();
    }

private:
    test::TestHttpServer m_http;
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::set<int> m_ports;
};

Result<SyncReport> sync_over_http(test::AssetChannel& channel, const std::string& base_url) {
    const auto source = open_source(base_url);
    if (!source) return fail(source.error());
    AssetCache cache = channel.open();
    return sync_assets(cache, *source, channel.release, [](std::string_view) {});
}

TEST(AssetSyncHttp, FetchesShardsThenFilesOverAtMostSixConnections) {
    test::AssetChannel channel;
    channel.put_shard("a", {{"maps/a.bin", "a"}, {"maps/b.bin", "bb"}});
    channel.put_shard("b", {{"maps/c.bin", "ccc"}, {"sounds/x.ogg", "x"}});
    channel.release.assets.prefetch = {"maps/"};
    ChannelServer server(channel.server());

    const auto report = sync_over_http(channel, server.url());
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->shards_fetched, 2u);
    EXPECT_EQ(report->downloaded, 3u);
    EXPECT_EQ(report->bytes, 6u);
    EXPECT_EQ(test::read_file(channel.cached("maps/c.bin")), "ccc");
    // Shards first, then files; each side by side, over at most 6 connections.
    auto paths = server.paths();
    ASSERT_EQ(paths.size(), 5u);
    std::sort(paths.begin(), paths.begin() + 2);
    std::sort(paths.begin() + 2, paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/shards/a.json", "/shards/b.json", "/maps/a.bin",
                                               "/maps/b.bin", "/maps/c.bin"}));
    EXPECT_LE(server.connections(), 6u);

    // Everything current: nothing more is requested.
    ASSERT_TRUE(sync_over_http(channel, server.url()));
    EXPECT_EQ(server.paths().size(), 5u);
}

// Keys hold what a URL's path cannot hold as it is: each is requested percent-encoded, and the
// server finds the file under its own name.
TEST(AssetSyncHttp, KeysWithSpacesAndSignsAreRequestedEncoded) {
    test::AssetChannel channel;
    const std::map<std::string, std::string> files{
        {"maps/town \u00e9.bin", "town"}, {"100%.bin", "all"},
        {"notes #1.txt", "one"},          {"what?.txt", "ask"},
        {"a+b (c).txt", "sum"},
    };
    channel.put_shard("a", files);
    channel.release.assets.prefetch = {""};
    ChannelServer server(channel.server());

    const auto report = sync_over_http(channel, server.url());
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->downloaded, files.size());
    for (const auto& [key, bytes] : files)
        EXPECT_EQ(test::read_file(channel.cached(key)), bytes) << key;
}

TEST(AssetSyncHttp, ARelativeBaseIsBelowTheReleaseURL) {
    test::AssetChannel channel;
    channel.put_shard("a", {{"a.bin", "a"}});
    channel.release.assets.prefetch = {""};
    const std::string folder = channel.server().filename().string();
    channel.release.assets.base = folder;  // "/" follows
    ChannelServer server(channel.server().parent_path());

    const auto report = sync_over_http(channel, server.url());
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(server.paths(),
              (std::vector<std::string>{"/" + folder + "/shards/a.json", "/" + folder + "/a.bin"}));
}

TEST(AssetSyncHttp, WrongBytesFromTheServerFailWithThePathAndLeaveTheTargetAsItWas) {
    test::AssetChannel channel;
    channel.put_shard("a", {{"maps/a.png", "right"}});
    channel.put_file("maps/a.png", "wrong");
    channel.release.assets.prefetch = {""};
    test::write_file(channel.cached("maps/a.png"), "older");
    ChannelServer server(channel.server());

    const auto report = sync_over_http(channel, server.url());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().long_form(), "maps/a.png: wrong sha256 from the server");
    EXPECT_EQ(test::read_file(channel.cached("maps/a.png")), "older");
    EXPECT_FALSE(fs::exists(channel.cached("maps/a.part")));
}

TEST(AssetSyncHttp, AServerThatResetsEveryConnectionButTheFirstIsSyncedOverThatOne) {
    test::AssetChannel channel;
    std::map<std::string, std::string> shards[3];
    for (int i = 0; i < 40; ++i)
        shards[i % 3]["maps/f" + std::to_string(i) + ".bin"] = "file " + std::to_string(i);
    for (int i = 0; i < 3; ++i)
        channel.put_shard(std::string(1, static_cast<char>('a' + i)), shards[i]);
    channel.release.assets.prefetch = {""};
    test::FirstConnectionServer server(channel.server());

    std::vector<std::string> lines;
    AssetCache cache = channel.open();
    const auto report = sync_assets(cache, open_source(server.url()).value(), channel.release,
                                    [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_GT(server.resets(), 0);
    EXPECT_EQ(report->shards_fetched, 3u);
    EXPECT_EQ(report->downloaded, 40u);
    for (const auto& shard : shards)
        for (const auto& [path, content] : shard)
            EXPECT_EQ(test::read_file(channel.cached(path)), content) << path;
    EXPECT_EQ(lines, std::vector<std::string>{});
}

TEST(AssetSyncHttp, AFailedDownloadRemovesItsNewFoldersButNeverThroughALinkPutInTheirPlace) {
    test::AssetChannel channel;
    channel.put_shard_entries("a", {{"d/e/x.bin", 4, sha256_hex("xxxx")}});
    channel.release.assets.prefetch = {""};
    const auto outside = channel.server() / "outside";
    fs::create_directories(outside);
    test::TestHttpServer server;
    server.routes().set_mount_point("/", channel.server().string());
    // Half of the file; once its folders and part file are there, "d" becomes a link to a folder
    // outside that holds them; then the rest, whose digest is wrong.
    server.routes().Get("/d/e/x.bin", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset > 0) {
                    sink.done();
                    return true;
                }
                sink.write("ww", 2);
                while (!fs::exists(channel.cached("d/e/x.part")) && sink.is_writable())
                    server.stall(std::chrono::milliseconds(1));
                fs::rename(channel.cached("d"), outside / "d");
                fs::create_directory_symlink(outside / "d", channel.cached("d"));
                sink.write("ww", 2);
                return true;
            });
    });

    const auto report = sync_over_http(channel, server.url());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().long_form(), "d/e/x.bin: wrong sha256 from the server");
    EXPECT_TRUE(fs::is_directory(outside / "d" / "e"));
    EXPECT_TRUE(fs::is_symlink(channel.cached("d")));
}

}  // namespace
}  // namespace ov
