// The asset cache: opening it, saving its index, and telling whether the index is saved.
#include "updater/assets/asset_cache.hpp"

#include <gtest/gtest.h>

#include "asset_fixture.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

TEST(AssetCache, IndexSavedWhileTheFileHoldsTheIndexInMemory) {
    test::TempDir dir;
    AssetCache cache = open_asset_cache(dir.path());
    EXPECT_FALSE(cache.index_saved());  // no file
    cache.index.set("a", "d1");
    ASSERT_TRUE(save_index(cache));
    EXPECT_TRUE(cache.index_saved());
    EXPECT_TRUE(open_asset_cache(dir.path()).index_saved());
    cache.index.set("a", "d2");
    EXPECT_FALSE(cache.index_saved());
    ASSERT_TRUE(save_index(cache));
    cache.index = test::index_of({{"a", "d2"}});
    EXPECT_FALSE(cache.index_saved());
}

TEST(AssetCache, OpenReadsTheIndexAndCreatesNothingAndSaveWritesIt) {
    test::TempDir dir;
    AssetCache fresh = open_asset_cache(dir / "data");
    EXPECT_EQ(fresh.folder, dir / "data" / "assets");
    EXPECT_TRUE(fresh.index.empty());
    EXPECT_EQ(fresh.manifest.size(), 0u);
    EXPECT_FALSE(fresh.source);
    EXPECT_FALSE(fs::exists(dir / "data"));

    fresh.index = test::index_of({{"a", "d1"}, {"b/c", "d2"}});
    ASSERT_TRUE(save_index(fresh));
    EXPECT_FALSE(fs::exists(fresh.folder / ".index.json.tmp"));
    EXPECT_EQ(test::read_file(fresh.folder / ".index.json"), "{\"a\":\"d1\",\"b/c\":\"d2\"}");
    EXPECT_EQ(test::index_entries(open_asset_cache(dir / "data").index),
              test::index_entries(fresh.index));
}

TEST(AssetCache, AFailedSaveLeavesThePreviousIndex) {
    test::TempDir dir;
    AssetCache cache = open_asset_cache(dir.path());
    cache.index.set("a", "d1");
    ASSERT_TRUE(save_index(cache));
    // The temporary name is taken by a folder: the write fails before the rename.
    fs::create_directories(cache.folder / ".index.json.tmp");
    cache.index.set("b", "d2");
    const auto saved = save_index(cache);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().long_form().starts_with(
        "write " + (cache.folder / ".index.json.tmp").string() + ": "))
        << saved.error().long_form();
    EXPECT_EQ(test::read_file(cache.folder / ".index.json"), "{\"a\":\"d1\"}");
}

// A save that runs beside the downloads saves the index as it was when it began; the entries
// recorded meanwhile wait for the next save.
TEST(AssetCache, ASaveBesideTheDownloadsHoldsTheIndexAsItWasWhenItBegan) {
    test::TempDir dir;
    AssetCache cache = open_asset_cache(dir.path());
    fs::create_directories(cache.folder);  // as a download leaves it
    IndexKeeper keeper(cache);
    keeper.record("a", "d1");
    ASSERT_TRUE(keeper.start_save());
    keeper.record("b", "d2");
    ASSERT_TRUE(keeper.wait_save());
    EXPECT_TRUE(keeper.save_ended());
    EXPECT_EQ(test::read_file(cache.folder / ".index.json"), "{\"a\":\"d1\"}");
    EXPECT_FALSE(cache.index_saved());
    ASSERT_TRUE(keeper.finish());
    EXPECT_EQ(test::read_file(cache.folder / ".index.json"), "{\"a\":\"d1\",\"b\":\"d2\"}");
    EXPECT_TRUE(cache.index_saved());
}

// Its failure reaches whoever waits for it, or the next save; the previous index stays.
TEST(AssetCache, AFailedSaveBesideTheDownloadsIsReportedOnceAndLeavesThePreviousIndex) {
    test::TempDir dir;
    AssetCache cache = open_asset_cache(dir.path());
    cache.index.set("a", "d1");
    ASSERT_TRUE(save_index(cache));
    fs::create_directories(cache.folder / ".index.json.tmp");
    const std::string write_error = "write " + (cache.folder / ".index.json.tmp").string() + ": ";
    for (const bool waited : {true, false}) {
        SCOPED_TRACE(waited ? "waited for" : "then saved");
        IndexKeeper keeper(cache);
        keeper.record("b", "d2");
        ASSERT_TRUE(keeper.start_save());
        const auto saved = waited ? keeper.wait_save() : keeper.save();
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().long_form().starts_with(write_error))
            << saved.error().long_form();
        EXPECT_TRUE(keeper.wait_save());  // reported once
        EXPECT_EQ(test::read_file(cache.folder / ".index.json"), "{\"a\":\"d1\"}");
        EXPECT_FALSE(cache.index_saved());
    }
}

}  // namespace
}  // namespace ov
