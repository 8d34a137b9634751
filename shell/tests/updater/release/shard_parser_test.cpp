/*
 * Checks the reading of shard listings, whose "files" array holds rows of path, size and hash.
 * parse_shard handles one text by itself, while a ShardReader is fed several texts in a row and
 * must give results that do not depend on what it read before. As with releases, content errors
 * carry the path to the bad value and syntax errors are recognised by their prefix.
 */
#include <gtest/gtest.h>

#include "updater/release/release.hpp"
#include "updater/release/shard_reader.hpp"

namespace ov {
namespace {

TEST(ParseShard, ReadsEachEntryAndIgnoresOtherMembers) {
    const auto shard = parse_shard(R"({"v": 2, "files": [["ui/logo.png", 12, "ab"],
        ["maps/a b/\u00e9.bin", 18446744073709551615, "cd"]], "note": {"files": 1}})");
    ASSERT_TRUE(shard) << shard.error().long_form();
    ASSERT_EQ(shard->files.size(), 2u);
    EXPECT_EQ(shard->files[0].path, "ui/logo.png");
    EXPECT_EQ(shard->files[0].size, 12u);
    EXPECT_EQ(shard->files[0].sha256, "ab");
    EXPECT_EQ(shard->files[1].path, "maps/a b/\xc3\xa9.bin");
    EXPECT_EQ(shard->files[1].size, 18446744073709551615u);

    // A "-0" inside a string is text like any other; a -0 in a member that is not read is
    // ignored with it, and a digit after "-0" is still the JSON error it always was.
    const auto dashes = parse_shard(
        R"({"n": [-0, -0.5, 1e-0], "files": [["t\\\"-0\"-0.png", 0, "-0"], ["-0", 10, "-0-0"]]})");
    ASSERT_TRUE(dashes) << dashes.error().long_form();
    ASSERT_EQ(dashes->files.size(), 2u);
    // In the JSON text this path is t\\\"-0\"-0.png: an escaped backslash, then an escaped quote,
    // so the string goes on. Losing count of the escapes would make the first -0 look like a
    // number outside the string.
    EXPECT_EQ(dashes->files[0].path, "t\\\"-0\"-0.png");
    EXPECT_EQ(dashes->files[0].size, 0u);
    EXPECT_EQ(dashes->files[0].sha256, "-0");
    EXPECT_EQ(dashes->files[1].path, "-0");
    EXPECT_EQ(dashes->files[1].sha256, "-0-0");
    EXPECT_FALSE(parse_shard(R"({"n": -01, "files": []})"));

    const auto empty = parse_shard(R"({"files": []})");
    // An empty list is a valid shard, whereas a missing "files" is an error.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
}

TEST(ParseShard, ErrorsNameTheEntry) {
    // In files[1][1] the first index is the row and the second the column, so it is the size in
    // the second row. In the "x\\" case the backslash is itself escaped, so the next quote does
    // end the string and the -0 after it is a real number, which is refused.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"files": [["a", 1]]})", R"(element "files[0]" has 2 elements, not 3)"},
        {R"({"files": [["a", 1, "s"], ["b", 1, "s", "t"]]})",
         R"(element "files[1]" has 4 elements, not 3)"},
        {R"({"files": [["a", 1, "s"], ["b", -1, "s"]]})",
         R"(element "files[1][1]" is not an unsigned 64-bit integer)"},
        {R"({"files": [["a", 0.5, "s"]]})",
         R"(element "files[0][1]" is not an unsigned 64-bit integer)"},
        {R"({"files": [["a-0", 0, "s-0"], ["b", -0, "s"]]})",
         R"(element "files[1][1]" is not an unsigned 64-bit integer)"},
        {R"({"files": [["x\\", -0, "s"]]})",
         R"(element "files[0][1]" is not an unsigned 64-bit integer)"},
        {R"({"files": [["a", -0.0, "s"]]})",
         R"(element "files[0][1]" is not an unsigned 64-bit integer)"},
        {R"({"files": [[1, 1, "s"]]})", R"(element "files[0][0]" is not a string)"},
        {R"({"files": [["a", 1, null]]})", R"(element "files[0][2]" is not a string)"},
        {R"({"files": [{"path": "a"}]})", R"(element "files[0]" is not an array)"},
        {R"({"files": {}})", R"(member "files" is not an array)"},
        {R"({"files": [], "files": []})", R"(duplicate member "files")"},
        {R"({"entries": []})", R"(missing member "files")"},
        {R"([])", "the document is not an object"},
    };
    for (const auto& [text, error] : cases) {
        const auto shard = parse_shard(text);
        ASSERT_FALSE(shard) << text;
        EXPECT_EQ(shard.error().long_form(), error) << text;
    }
    const auto trailing = parse_shard(R"({"files": []} [])");
    ASSERT_FALSE(trailing);
    EXPECT_TRUE(trailing.error().long_form().starts_with("invalid JSON: "));
}

TEST(ShardReader, ReadsShardAfterShardWithTheSameBuffers) {
    ShardReader reader;
    std::string big = R"({"files": [)";
    for (int i = 0; i < 1000; ++i)
        big += (i > 0 ? "," : "") + std::string(R"(["p)") + std::to_string(i) + R"(", 1, "s"])";
    big += "]}";
    // The order matters: a small shard after one of 1000 rows would show leftover rows, and the
    // valid texts after the broken one show that a failure does not spoil the reader. The count
    // beside the broken text is not compared.
    const std::pair<std::string, std::size_t> shards[] = {{big, 1000},
                                                          {R"({"files": [["small", 2, "t"]]})", 1},
                                                          {R"({"files": [["x"]]})", 0},
                                                          {R"({"files": []})", 0},
                                                          {big, 1000}};
    for (const auto& [text, count] : shards) {
        const auto shard = reader.parse(text);
        EXPECT_EQ(shard.has_value(), text != R"({"files": [["x"]]})");
        if (shard) {
            EXPECT_EQ(shard->files.size(), count);
        }
    }
    // The last text parsed before this was the big one, so a stale row would give "p0" here.
    EXPECT_EQ(reader.parse(R"({"files": [["small", 2, "t"]]})")->files.at(0).path, "small");
}

}  // namespace
}  // namespace ov
