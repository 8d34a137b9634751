// The rules for asset paths and shard names: which ones the cache refuses, and which paths a
// download's part file would write over.
#include "updater/assets/asset_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov {
namespace {

TEST(AssetPath, UnsafePathsAndTheCachesOwnNamesAreRefused) {
    const struct {
        std::string path;
        bool unsafe;
        bool own;
    } cases[] = {
        {"maps/town.bin", false, false},
        {".hidden/x", false, false},
        {"a/.index.json", false, false},  // only the cache folder's own
        {".index.jsonx", false, false},
        {".manifestx/y", false, false},
        {"x.part", false, false},
        {"../x", true, false},
        {"a..b", true, false},
        {"/x", true, false},
        {"\\x", true, false},
        {"c:x", true, false},
        {"", true, false},
        {"a//b", true, false},
        {"a/", true, false},
        {"./a", true, false},
        {"a/./b", true, false},
        {"a/.", true, false},
        {std::string("a\0b", 3), true, false},
        {".index.json", false, true},
        {".index.json.tmp", false, true},
        {".sync-journal", false, true},
        {".manifest", false, true},
        {".manifest/00.0123456789abcdef.json", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(is_unsafe_asset_path(c.path), c.unsafe);
        EXPECT_EQ(is_cache_own_path(c.path), c.own);
        EXPECT_EQ(is_refused_asset_path(c.path), c.unsafe || c.own);
    }
}

TEST(AssetPath, NamesThatWindowsCannotHoldAreRefusedOnEveryPlatform) {
    const struct {
        std::string path;
        bool refused;
    } cases[] = {
        {"a\\b", true},          {"maps\\town.bin", true},
        {"maps/a\\", true},      {"nul", true},
        {"NUL", true},           {"nul.txt", true},
        {"maps/Com1.bin", true}, {"lpt9", true},
        {"LpT1.tar.gz", true},   {"con/x.bin", true},  // a folder is a name too
        {"maps/prn.png", true},  {"aux", true},
        {"com3 .txt", true},      // the spaces before the extension are dropped
        {"com\u00b9.bin", true},  // COM and LPT take superscript digits
        {"lpt\u00b3", true},     {"a./b", true},
        {"maps/x.", true},       {"a /b", true},
        {"maps/x ", true},       {"console.bin", false},
        {"nul2.txt", false},     {"com10", false},
        {"com0", false},         {"lpt", false},
        {"nulx/a", false},       {"maps/auxiliary.png", false},
        {"a.b/c", false},        {"a b/c d.png", false},
        {" a/ b", false},        {".hidden/x", false},
        {"x.nul", false},        {"com\u00b9x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(windows_refuses_path(c.path), c.refused);
        EXPECT_EQ(is_unsafe_asset_path(c.path), c.refused);
        EXPECT_EQ(is_refused_asset_path(c.path), c.refused);
    }
}

TEST(AssetPath, PathsThatDifferOnlyInCaseAreFoundInAnyOrderOfTheManifest) {
    const struct {
        std::vector<std::string> paths;  // sorted in byte order by the test
        std::optional<std::pair<std::string, std::string>> twins;
    } cases[] = {
        {{"maps/town.png", "maps/x.png"}, std::nullopt},
        {{"maps/Town.png", "maps/town.png"}, std::pair{"maps/Town.png", "maps/town.png"}},
        {{"A/b", "B", "a/b"}, std::pair{"A/b", "a/b"}},         // not next to each other
        {{"mAps/x", "maPs/x"}, std::pair{"mAps/x", "maPs/x"}},  // neither in lower case
        {{"X", "Y", "x", "y"}, std::pair{"X", "x"}},            // the first of several
        {{"Maps/a", "maps/b"}, std::nullopt},                   // a folder shared in another case
        {{"A", "a/b"}, std::nullopt},
        {{"caf\xc3\xa9", "CAF\xc3\x89"}, std::nullopt},  // only ASCII letters fold
        {{"README", "ReadMe.txt", "readme.md"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        auto sorted = c.paths;
        std::ranges::sort(sorted);
        const auto found =
            case_twins(sorted, [](const std::string& s) -> const std::string& { return s; });
        ASSERT_EQ(found.has_value(), c.twins.has_value());
        if (!found) continue;
        EXPECT_EQ(found->first, c.twins->first);
        EXPECT_EQ(found->second, c.twins->second);
    }
}

TEST(AssetPath, ShardNamesStayPlainNames) {
    for (const std::string name : {"00", "a", "a.b", "a-b_c"})
        EXPECT_FALSE(is_refused_shard_name(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"", "a/b", "../a", "..", "a\\b", "c:a", std::string("a\0", 2)})
        EXPECT_TRUE(is_refused_shard_name(name)) << testing::PrintToString(name);
}

TEST(AssetPath, APathAtOrBelowAnothersPartFileIsFound) {
    const std::vector<std::string> sorted = {"m/a",       "m/a.jpg", "m/a.part",   "m/a.part/x.bin",
                                             "m/a.partx", "m/b.png", "m/c.tar.gz", "m/c.tar.part"};
    const auto found = [&](std::string_view path) {
        return path_on_part_file(sorted, path,
                                 [](const std::string& s) -> const std::string& { return s; });
    };
    EXPECT_EQ(found("m/a"), "m/a.part");
    EXPECT_EQ(found("m/a.jpg"), "m/a.part");
    EXPECT_EQ(found("m/a.part"), "m/a.part/x.bin");  // its own part file is itself
    EXPECT_EQ(found("m/c.tar.gz"), "m/c.tar.part");
    EXPECT_EQ(found("m/b.png"), std::nullopt);
    EXPECT_EQ(found("m/a.partx"), "m/a.part");
    EXPECT_EQ(part_path_of("m/.hidden"), "m/.hidden.part");
    EXPECT_EQ(part_path_of("m/a.b.c"), "m/a.b.part");
}

}  // namespace
}  // namespace ov
