// The asset index and its file: reading, the exact format and changes.
#include "updater/assets/asset_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "asset_fixture.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;

std::string json_of(const AssetIndex& index) {
    std::string text;
    index.write_json(text);
    return text;
}

TEST(AssetIndex, FileIsCompactSortedByBytesAndEscapedOnlyWhereJsonRequires) {
    const Map map = {
        {"b/x.png", "d2"},
        {"a\"q\\", "d1"},
        {"ctl\x01\x1f\n\t", "d3"},
        {"\xc3\xa9t\xc3\xa9/\xe2\x82\xac.bin", "d4"},  // été/€.bin
        {"B", "d0"},
    };
    EXPECT_EQ(json_of(test::index_of(map)),
              "{\"B\":\"d0\",\"a\\\"q\\\\\":\"d1\",\"b/x.png\":\"d2\",\"ctl\\u0001\\u001f\\n\\t\":"
              "\"d3\",\"\xc3\xa9t\xc3\xa9/\xe2\x82\xac.bin\":\"d4\"}");
    EXPECT_EQ(json_of(AssetIndex()), "{}");
}

TEST(AssetIndex, ReadsWhatItWritesAndAnyOtherObjectOfStrings) {
    test::TempDir dir;
    const Map map = {{"a\"b", "d1"}, {"\xc3\xa9", "d2"}, {"x/y", ""}, {"ctl\x01", "d4"}};
    test::write_file(dir / "index", json_of(test::index_of(map)));
    auto read = AssetIndex::read(dir / "index");
    ASSERT_TRUE(read);
    EXPECT_EQ(test::index_entries(*read), map);

    // Other writers: spaces, other escapes, members out of order, a path given twice.
    test::write_file(dir / "index",
                     " {\"x\\/y\" : \"\", \"\\u00e9\":\"d2\",\n\"a\\\"b\":\"old\",\"ctl\\u0001\":"
                     "\"d4\",\"a\\\"b\":\"d1\"} \n");
    read = AssetIndex::read(dir / "index");
    ASSERT_TRUE(read);
    EXPECT_EQ(test::index_entries(*read), map);
}

TEST(AssetIndex, AnythingButAnObjectOfStringsIsNoIndex) {
    test::TempDir dir;
    EXPECT_FALSE(AssetIndex::read(dir / "missing"));
    EXPECT_FALSE(AssetIndex::read(dir.path()));
    for (const char* text :
         {"", "not json", "[]", "\"x\"", "{\"a\":1}", "{\"a\":null}", "{\"a\":{\"b\":\"c\"}}",
          "{\"a\":\"x\"} {}", "{\"a\":\"x\"", "{\"a\":\"\xff\"}"}) {
        test::write_file(dir / "index", text);
        EXPECT_FALSE(AssetIndex::read(dir / "index")) << text;
    }
}

TEST(AssetIndex, SetReplacesOrAddsInAnyOrderAndEraseAsksInPathOrder) {
    test::TempDir dir;
    test::write_file(dir / "index", "{\"b\":\"1\",\"d\":\"1\",\"f\":\"1\"}");
    auto index = *AssetIndex::read(dir / "index");
    index.set("d", "2");
    index.set("e", "2");
    index.set("g", "2");
    index.set("a", "2");  // before the last one added
    index.set("e", "3");
    EXPECT_EQ(test::index_entries(index),
              (Map{{"a", "2"}, {"b", "1"}, {"d", "2"}, {"e", "3"}, {"f", "1"}, {"g", "2"}}));
    EXPECT_EQ(index.find("e"), "3");
    EXPECT_EQ(index.find("b"), "1");
    EXPECT_FALSE(index.find("c"));

    std::vector<std::string> asked;
    const auto dropped = index.erase_if([&](std::string_view path) {
        asked.emplace_back(path);
        return path == "a" || path == "e" || path == "f";
    });
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "d", "e", "f", "g"}));
    EXPECT_EQ(test::index_entries(index), (Map{{"b", "1"}, {"d", "2"}, {"g", "2"}}));
    index.set("c", "4");
    EXPECT_EQ(json_of(index), "{\"b\":\"1\",\"c\":\"4\",\"d\":\"2\",\"g\":\"2\"}");
}

TEST(AssetIndex, OrderedFinderAgreesWithFindInAnyOrderOfQuestions) {
    test::TempDir dir;
    Map map;
    for (int i = 0; i < 200; i += 2)
        map.emplace(std::to_string(1000 + i), "d" + std::to_string(i));
    test::write_file(dir / "index", json_of(test::index_of(map)));
    auto index = *AssetIndex::read(dir / "index");
    index.set("1051", "added");  // kept apart from the entries read, until the next erase
    AssetIndex::OrderedFinder finder(index);
    // Ascending with short and long gaps, one asked twice, then back to the start, past the end.
    for (const char* path : {"0", "1000", "1002", "1003", "1051", "1100", "1100", "1190", "1198",
                             "1001", "1004", "1197", "2000", "1050"}) {
        const auto* entry = finder.find(path);
        const auto expected = index.find(path);
        ASSERT_EQ(entry != nullptr, expected.has_value()) << path;
        if (entry != nullptr) {
            EXPECT_EQ(entry->path, path);
            EXPECT_EQ(entry->digest, *expected) << path;
        }
    }
}

TEST(AssetIndex, VersionChangesWithEveryChangeAndNeverComesBack) {
    AssetIndex index = test::index_of({{"a", "d1"}, {"b", "d2"}});
    std::vector<std::uint64_t> seen = {index.version()};
    const auto changed = [&] {
        EXPECT_EQ(std::ranges::count(seen, index.version()), 0) << index.version();
        seen.push_back(index.version());
    };
    index.set("a", "d1");  // the same digest again still counts as a change
    changed();
    index.set("c", "d3");
    changed();
    EXPECT_EQ(index.erase_if([](std::string_view) { return false; }), 0u);
    EXPECT_EQ(index.version(), seen.back());
    EXPECT_EQ(index.erase_if([](std::string_view path) { return path == "b"; }), 1u);
    changed();
    // An index moved into the place takes its own version; the one moved from takes a new one.
    AssetIndex other = test::index_of({{"x", "d4"}});
    const auto other_version = other.version();
    index = std::move(other);
    EXPECT_EQ(index.version(), other_version);
    EXPECT_EQ(std::ranges::count(seen, other.version()), 0);
    EXPECT_NE(other.version(), other_version);
}

}  // namespace
}  // namespace ov
