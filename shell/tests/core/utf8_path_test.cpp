// UTF-8 text into paths and back: every byte of a key comes back as it was, and a file made at
// such a path carries exactly that name on disk.
#include "core/utf8_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> keys = {
    "maps/a.png",
    "caf\xc3\xa9.png",                                   // "é": two bytes
    "maps/with space/a b.png",                           // spaces, in a folder and a name
    "\xf0\x9f\x8e\xae/x.bin",                            // U+1F3AE: four bytes
    "sounds/\xc3\xa9t\xc3\xa9 1/\xf0\x9f\x8e\xae .ogg",  // all of them at once
};

TEST(Utf8Path, KeysComeBackByteForByte) {
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const fs::path path = path_from_utf8(key);
        EXPECT_EQ(generic_utf8_of(path), key);
        EXPECT_EQ(generic_utf8_of(path_from_utf8(std::string(key))), key);
        EXPECT_EQ(generic_utf8_of(path_from_utf8(key.c_str())), key);
        EXPECT_EQ(path_from_utf8(key).filename(), path.filename());
        if constexpr (BYTE_PATHS) {
            // Where a path is its bytes, the helpers are the plain conversions.
            EXPECT_EQ(path.native(), key);
            EXPECT_EQ(utf8_of(path), key);
        }
    }
}

TEST(Utf8Path, AFileAtAKeyCarriesExactlyItsName) {
    test::TempDir dir;
    for (const auto& key : keys)
        test::write_file(dir / path_from_utf8(key), key);
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        const auto key = generic_utf8_of(entry.path().lexically_relative(dir.path()));
        EXPECT_EQ(test::read_file(entry.path()), key);
        found.push_back(key);
    }
    std::ranges::sort(found);
    auto expected = keys;
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected);
    // A message names the folder as UTF-8.
    EXPECT_EQ(
        utf8_of(dir / path_from_utf8("caf\xc3\xa9.png")),
        utf8_of(dir.path()) + static_cast<char>(fs::path::preferred_separator) + "caf\xc3\xa9.png");
}

#if defined(_WIN32)
// Below a folder written as a long path ("\\?\C:\..."), which takes "/" for a character of a
// name, a key still names its file.
TEST(Utf8Path, AKeyBelowALongPathFolderNamesItsFile) {
    test::TempDir dir;
    const fs::path folder = L"\\\\?\\" + fs::absolute(dir.path()).make_preferred().native();
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const fs::path file = folder / path_from_utf8(key);
        fs::create_directories(file.parent_path());
        test::write_file(file, key);
        EXPECT_EQ(test::read_file(dir / path_from_utf8(key)), key);
    }
}
#endif

}  // namespace
}  // namespace ov
