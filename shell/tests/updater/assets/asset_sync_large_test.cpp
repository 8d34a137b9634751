// A file far larger than the memory a sync may take goes to disk as it arrives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "asset_fixture.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/sha256_hasher.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

constexpr std::uint64_t LARGE = std::uint64_t{1} << 30;
constexpr std::size_t BLOCK = std::size_t{1} << 20;

// The large file's bytes, made on the fly: a block of changing bytes, over and over.
std::string block() {
    std::string bytes(BLOCK, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(AssetSyncLarge, AOneGigabyteFileSyncsInFarLessMemory) {
    const std::string bytes = block();
    Sha256Hasher hasher;
    for (std::uint64_t done = 0; done < LARGE; done += BLOCK)
        hasher.update(bytes);
    test::AssetChannel channel;
    channel.put_shard_entries("a", {{"big/large.bin", LARGE, hasher.finish_hex()}});
    channel.release.assets.prefetch = {""};

    test::TestHttpServer server;
    server.routes().set_mount_point("/", channel.server().string());
    server.routes().Get(
        "/big/large.bin", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                LARGE, "application/octet-stream",
                [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t at = offset % BLOCK;
                    return sink.write(bytes.data() + at, std::min(length, BLOCK - at));
                });
        });
    const auto source = open_source(server.url());
    ASSERT_TRUE(source);
    AssetCache cache = channel.open();

    // From here on the peak resident set is that of the sync (and the server's threads).
    test::restart_peak_resident_memory();
    const long before = test::resident_memory().now_kib;
    const auto report = sync_assets(cache, *source, channel.release, [](std::string_view) {});
    const long peak = test::resident_memory().peak_kib;

    ASSERT_TRUE(report) << report.error().long_form();
    EXPECT_EQ(report->bytes, LARGE);
    EXPECT_EQ(std::filesystem::file_size(channel.cached("big/large.bin")), LARGE);
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 64 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
}

}  // namespace
}  // namespace ov
