// The asset cache's index file: reading at open, its exact format, and saving it.
#include "updater/asset_cache.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

TEST(AssetCache, IndexIsCompactSortedByBytesAndEscapedOnlyWhereJsonRequires) {
    const std::map<std::string, std::string> index = {
        {"b/x.png", "d2"},     {"a\"q\\", "d1"},
        {"ctl\x01\n\t", "d3"}, {"\xc3\xa9t\xc3\xa9/\xe2\x82\xac.bin", "d4"},  // été/€.bin
        {"B", "d0"},
    };
    EXPECT_EQ(index_json(index),
              "{\"B\":\"d0\",\"a\\\"q\\\\\":\"d1\",\"b/x.png\":\"d2\",\"ctl\\u0001\\n\\t\":\"d3\","
              "\"\xc3\xa9t\xc3\xa9/\xe2\x82\xac.bin\":\"d4\"}");
    EXPECT_EQ(index_json({}), "{}");
}

TEST(AssetCache, SavedIndexReadsBackAtOpenAndOpenCreatesNothing) {
    test::TempDir dir;
    AssetCache fresh = open_asset_cache(dir / "data");
    EXPECT_EQ(fresh.folder, dir / "data" / "assets");
    EXPECT_TRUE(fresh.index.empty());
    EXPECT_TRUE(fresh.manifest.empty());
    EXPECT_FALSE(fresh.source);
    EXPECT_FALSE(fs::exists(dir / "data"));

    fresh.index = {{"a\"b", "d1"}, {"\xc3\xa9", "d2"}, {"x/y", "d3"}};
    ASSERT_TRUE(save_index(fresh));
    EXPECT_FALSE(fs::exists(fresh.folder / ".index.json.tmp"));
    EXPECT_EQ(open_asset_cache(dir / "data").index, fresh.index);

    // Escapes written by other writers read the same.
    test::write_file(fresh.folder / ".index.json",
                     " {\"\\u00e9\" : \"d2\", \"a\\\"b\":\"d1\",\n\"x\\/y\":\"d3\"} \n");
    EXPECT_EQ(open_asset_cache(dir / "data").index, fresh.index);
}

TEST(AssetCache, AFailedSaveLeavesThePreviousIndex) {
    test::TempDir dir;
    AssetCache cache = open_asset_cache(dir.path());
    cache.index = {{"a", "d1"}};
    ASSERT_TRUE(save_index(cache));
    // The temporary name is taken by a folder: the write fails before the rename.
    fs::create_directories(cache.folder / ".index.json.tmp");
    cache.index = {{"b", "d2"}};
    const auto saved = save_index(cache);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().long_form().starts_with(
        "write " + (cache.folder / ".index.json.tmp").string() + ": "))
        << saved.error().long_form();
    EXPECT_EQ(test::read_file(cache.folder / ".index.json"), "{\"a\":\"d1\"}");
}

}  // namespace
}  // namespace ov
