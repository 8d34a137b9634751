#include <gtest/gtest.h>

#include "updater/fetch/hex.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

TEST(Sha256Hex, GivesTheDigestAsLowercaseHex) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff", 2),
         "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Hex, DecodesEitherCaseAndRefusesAnythingElse) {
    EXPECT_EQ(hex_decode("00ffA0b1").value(), (std::vector<unsigned char>{0x00, 0xff, 0xa0, 0xb1}));
    EXPECT_EQ(hex_decode("").value(), std::vector<unsigned char>{});
    EXPECT_EQ(hex_encode(std::string_view("\x00\xff\xa0", 3)), "00ffa0");

    struct Case {
        std::string_view text;
        std::string error;
    };
    const Case cases[] = {
        {"abc", "odd number of hex digits"},
        {"abcg", "invalid hex character at offset 3"},
        {"ab\n", "invalid hex character at offset 2"},
        {" ab", "invalid hex character at offset 0"},
        {"a\xc3\xa9", "invalid hex character at offset 1"},
    };
    for (const auto& c : cases) {
        const auto decoded = hex_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().long_form(), c.error);
    }
}

}  // namespace
}  // namespace ov
