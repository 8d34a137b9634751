#include "auth/utf8_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

TEST(Utf8Text, CountsUtf16CodeUnitsOfValidTextOnly) {
    struct Case {
        std::string text;
        std::optional<std::size_t> units;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                     // U+00E9
        {"\xE2\x82\xAC", 1},                 // U+20AC
        {"\xEF\xBF\xBF", 1},                 // U+FFFF
        {"\xF0\x9F\x98\x80", 2},             // U+1F600: a surrogate pair
        {"a\xF4\x8F\xBF\xBFz", 4},           // U+10FFFF
        {std::string("a\0b", 3), 3},         // NUL is a character like any other
        {"\xC3", std::nullopt},              // cut short
        {"\x80", std::nullopt},              // a lone continuation byte
        {"\xC0\xAF", std::nullopt},          // overlong "/"
        {"\xE0\x80\xAF", std::nullopt},      // overlong "/"
        {"\xED\xA0\x80", std::nullopt},      // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
        {"\xFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_length(c.text), c.units) << testing::PrintToString(c.text);
}

TEST(Utf8Text, ReplacesEachInvalidSequenceOnce) {
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xE2\x82", R},  // a cut-short sequence is one replacement
        {"\xE2\x82"
         "A",
         R + "A"},  // the byte that broke it is read again
        {"\xF0\x9F\x98", R},
        {"\xC0\xAF", R + R},  // no valid start: byte by byte
        {"\xED\xA0\x80", R + R + R},
        {"\x80\x80", R + R},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(valid_utf8(bytes), text) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace ov
