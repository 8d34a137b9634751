/*
 * Checks that decompress returns the content of exactly one Zstandard frame and refuses everything
 * else with a distinct message. Generated data is packed with and without its size in the header,
 * because a declared size is known before decoding while an undeclared one shows only as blocks
 * are decoded. The limit tests feed both forms, from data that just fits to frames that would
 * expand to 1.5 GB.
 */
#include "updater/self_update/decompress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "patch_fixtures.hpp"

namespace ov {
namespace {

using test::zstd_frame;

// Several MiB that compress well but not to nothing, so that the output buffer must grow.
std::string sample(std::size_t size) {
    // Every seventh byte comes from a generator and the others cycle through the 13 letters from
    // 'a' to 'm': index 8 gives 'i', index 13 gives 'a' again. The generator advances at every
    // index, and its unsigned arithmetic wraps by definition.
    std::string data(size, '\0');
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(i % 7 == 0 ? (x >> 24) : 'a' + i % 13);
    }
    return data;
}

TEST(Decompress, DecodesOneFrameWhole) {
    const std::string big = sample(5 << 20);
    const struct {
        const char* name;
        std::string data;
        test::FrameOptions frame;
    } cases[] = {
        {"empty", "", {}},
        {"short", "hello, world", {}},
        {"large with its size in the header", big, {}},
        {"large without its size in the header", big, {.content_size = false}},
        {"with a checksum", big, {.content_size = false, .checksum = true}},
    };
    for (const auto& c : cases) {
        // Called without a limit, so the default must admit the 5 MiB sample.
        const auto result = decompress(zstd_frame(c.data, c.frame));
        ASSERT_TRUE(result) << c.name << ": " << result.error().long_form();
        // A plain == keeps megabytes of data out of the message when the comparison fails.
        EXPECT_TRUE(*result == c.data) << c.name;
    }
}

TEST(Decompress, ReportsHeaderAndBlockFailuresApart) {
    const std::string frame = zstd_frame(sample(100'000), {.checksum = true});
    std::string corrupt = frame;
    // With the checksum option a frame ends in its checksum, so changing the last byte leaves
    // header and blocks intact and only the final comparison can fail.
    corrupt[corrupt.size() - 1] ^= 0x55;  // the checksum
    // Four bytes of magic number, a little-endian length of 1 and one byte of content make 9. The
    // length is passed because the literal contains NUL bytes.
    const std::string skippable = std::string("\x50\x2A\x4D\x18\x01\x00\x00\x00x", 9);
    // Failures found in the header carry the prefix "zstd: ", later ones do not. Three bytes are
    // too few even for the 4-byte magic number. A second frame is refused rather than ignored or
    // appended to the first result.
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"empty input", "", "zstd: truncated frame header"},
        {"not Zstandard", "PK\x03\x04 something else", "zstd: Unknown frame descriptor"},
        {"header cut short", frame.substr(0, 3), "zstd: truncated frame header"},
        {"skippable frame", skippable, "zstd: a skippable frame holds no data"},
        {"frame cut short", frame.substr(0, frame.size() / 2), "truncated Zstandard frame"},
        {"checksum wrong", corrupt, "Restored data doesn't match checksum"},
        {"two frames", frame + frame, "data after the Zstandard frame"},
    };
    for (const auto& c : cases) {
        const auto result = decompress(c.input);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().long_form(), c.error) << c.name;
    }
}

// A bomb: 1.5 GB of zeros in a frame of about 50 KB, with and without its size in the header.
// Decoding must stop as soon as the output passes the limit, so the test stays small.
TEST(Decompress, StopsAsSoonAsTheOutputPassesTheLimit) {
    const std::string bomb = test::zstd_frame_of_zeros(std::uint64_t{1500} << 20);
    const std::string undeclared_bomb =
        test::zstd_frame_of_zeros(std::uint64_t{1500} << 20, {.content_size = false});
    // Makes sure the input really is small, so that its size alone would give no reason to refuse
    // it.
    ASSERT_LT(bomb.size(), 100'000u);
    // 1,048,576 bytes, so a limit one below it gives the 1048575 in the expected messages, while a
    // limit equal to it must succeed.
    const std::string data = sample(1 << 20);
    const struct {
        const char* name;
        std::string input;
        std::uint64_t limit;
        std::string error;  // empty: decodes to data
    } cases[] = {
        {"bomb, declared", bomb, 5'000'000, "the data decodes to more than 5000000 bytes"},
        {"bomb, undeclared", undeclared_bomb, 5'000'000,
         "the data decodes to more than 5000000 bytes"},
        {"one byte over, declared", zstd_frame(data), data.size() - 1,
         "the data decodes to more than 1048575 bytes"},
        {"one byte over, undeclared", zstd_frame(data, {.content_size = false}), data.size() - 1,
         "the data decodes to more than 1048575 bytes"},
        {"no room at all", zstd_frame(data, {.content_size = false}), 0,
         "the data decodes to more than 0 bytes"},
        // Six bytes declaring a huge window and no size: the decoder would claim the whole
        // window before the first block.
        {"a window far beyond the limit, undeclared", std::string("\x28\xb5\x2f\xfd\x04\x80", 6),
         5'000'000, "Frame requires too much memory for decoding"},
        {"exactly the limit, declared", zstd_frame(data), data.size(), ""},
        {"exactly the limit, undeclared", zstd_frame(data, {.content_size = false}), data.size(),
         ""},
    };
    for (const auto& c : cases) {
        const auto result = decompress(c.input, c.limit);
        // An empty error marks success, and such a case must encode data, since that is what the
        // result is compared with.
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.name << ": " << result.error().long_form();
            EXPECT_TRUE(*result == data) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().long_form(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace ov
