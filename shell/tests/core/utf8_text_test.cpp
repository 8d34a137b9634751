#include "core/utf8_text.hpp"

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

TEST(Utf8Text, EscapesControlCharactersAndInvalidBytesOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Text without control characters or invalid bytes stands exactly as it was.
        {"", ""},
        {"update: 3 of 10 files", "update: 3 of 10 files"},
        {R"(C:\Users\n\x1b "quoted" ~)", R"(C:\Users\n\x1b "quoted" ~)"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC2\xA0\xE2\x80\xA8", "\xC2\xA0\xE2\x80\xA8"},  // no-break space, line separator
        // A forged line and a terminal's escape sequence.
        {"maps/x\nupdate: forged line \x1b[31mred", R"(maps/x\nupdate: forged line \x1b[31mred)"},
        {"a\r\nb\tc", R"(a\r\nb\tc)"},
        {std::string("nul\0end", 7), R"(nul\x00end)"},
        {"\x07\x08\x0b\x0c\x1f\x7f", R"(\x07\x08\x0b\x0c\x1f\x7f)"},
        // C1 controls are characters that some terminals obey: each of their bytes is escaped.
        {"\xC2\x85\xC2\x9B"
         "2J",
         R"(\xc2\x85\xc2\x9b2J)"},
        // Invalid UTF-8: each byte of the broken sequence, and nothing after it.
        {"a\xFF"
         "b",
         R"(a\xffb)"},
        {"\xE2\x82"
         "A",
         R"(\xe2\x82A)"},
        {"\xC0\xAF", R"(\xc0\xaf)"},
        {"\xED\xA0\x80", R"(\xed\xa0\x80)"},
        {"end\xF0\x9F\x98", R"(end\xf0\x9f\x98)"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(escape_controls(bytes), text) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace ov
