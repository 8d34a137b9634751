/*
 * Checks how apply_patch rebuilds a file from hand-made records, and which malformed records it
 * refuses with which message. A record consists of a mix length, a copy length and a seek,
 * followed by its data: mix bytes are added to old bytes, copy bytes are taken as they are, and
 * the seek then moves the old position. The last test goes through rebuild_from_patch, which
 * decodes a compressed patch first and limits how far that decoding may go.
 */
#include "updater/self_update/apply_patch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "patch_fixtures.hpp"

namespace ov {
namespace {

// Seeks are stored as sign and magnitude, with bit 63 as the sign: NEGATIVE | 4 means -4, NEGATIVE
// alone is a zero with a sign, and NEGATIVE - 1 is the largest forward seek.
constexpr std::uint64_t NEGATIVE = std::uint64_t{1} << 63;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
// As a mix byte it leaves the old byte unchanged. The count is needed because a "\0" literal
// converts to an empty string.
const std::string ZERO(1, '\0');

std::string record(std::uint64_t mix, std::uint64_t copy, std::uint64_t seek,
                   std::string_view data = {}) {
    return test::patch_record(mix, copy, seek, data);
}

struct Case {
    const char* name;
    std::string old;
    std::string patch;
    std::string expected;  // the new file, or the error text
};

TEST(ApplyPatch, RebuildsTheNewFile) {
    // The explicit lengths keep the NUL bytes, at which a conversion from a plain literal would
    // stop.
    const std::string three_records = record(2, 1, 1, std::string("\x01\x00", 2) + "X") +
                                      record(1, 0, NEGATIVE | 4, ZERO) +
                                      record(3, 0, 0, std::string("\x00\x00\x00", 3));
    // In the modulo case 0x01 + 0xFF = 0x100 is stored as 0x00, and 0xFF + 0x02 = 0x101 as 0x01.
    // The last case seeks to 3 in a 3-byte file, which is allowed as long as nothing more is mixed
    // from there.
    const Case cases[] = {
        {"empty patch, empty result", "abc", "", ""},
        {"copy only", "", record(0, 3, 0, "new"), "new"},
        {"mix adds modulo 256", "\x01\xFF", record(2, 0, 0, "\xFF\x02"),
         std::string("\x00\x01", 2)},
        // old "abcdef": mix "ab"+{1,0} = "bb", copy "X", skip "c"; mix at 3 "d", seek back to 0;
        // mix "abc".
        {"seeks forward and back", "abcdef", three_records, "bbXdabc"},
        {"negative zero seek stays put", "ab", record(1, 0, NEGATIVE, ZERO) + record(1, 0, 0, ZERO),
         "ab"},
        {"ends exactly after a record", "a", record(1, 1, 0, ZERO + "z"), "az"},
        {"mix up to the old file's end", "abc", record(0, 0, 3) + record(0, 1, 0, "q"), "q"},
    };
    for (const Case& c : cases) {
        // The limit is exactly the expected size, so these cases also show that a result may reach
        // the maximum.
        const auto result = apply_patch(c.old, c.patch, c.expected.size());
        ASSERT_TRUE(result) << c.name << ": " << result.error().long_form();
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST(ApplyPatch, RefusesTruncatedAndInvalidPatches) {
    // Valid by itself for the old file "a", so the cases that append to it fail because of the
    // appended bytes.
    const std::string whole = record(1, 1, 0, "ab");
    // In the two sum cases 2^63 + 2^63 and 1 + (2^64 - 1) both wrap to 0, which would pass for a
    // record without data if the overflow went unnoticed. In the last case 1 + (2^63 - 1) no
    // longer fits a signed 64-bit position.
    const Case cases[] = {
        {"1 byte into a control block", "a", whole + "\x01", "truncated patch"},
        {"23 bytes into a control block", "a", whole + record(0, 0, 0).substr(0, 23),
         "truncated patch"},
        {"control block alone too short", "a", std::string(10, '\0'), "truncated patch"},
        {"data shorter than mix + copy", "aaa", record(2, 2, 0, "abc"), "truncated patch"},
        {"mix + copy overflows", "a", record(NEGATIVE, NEGATIVE, 0, "ab"), "invalid patch"},
        {"mix + copy is the whole range", "a", record(1, U64_MAX, 0, "ab"), "invalid patch"},
        {"mix runs past the old file", "ab", record(3, 0, 0, "abc"), "truncated patch"},
        {"oldpos past the old file", "ab", record(0, 0, 3) + record(0, 1, 0, "x"),
         "truncated patch"},
        {"seek below 0", "ab", record(1, 0, NEGATIVE | 2, "a"), "invalid patch"},
        {"seek overflows", "ab", record(1, 0, NEGATIVE - 1, "a"), "invalid patch"},
    };
    for (const Case& c : cases) {
        // 16 bytes are more than these small records could produce, so the size limit is not what
        // refuses them.
        const auto result = apply_patch(c.old, c.patch, 16);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().long_form(), c.expected) << c.name;
    }
}

TEST(ApplyPatch, TheOutputMayNotPassTheMaximumSize) {
    // Two records of 2 bytes each: a limit of 3 admits the first and must refuse the second, so
    // the total counts, not the single record. The huge limits must neither be reserved as memory
    // nor turn negative in a signed comparison.
    const std::string patch = record(0, 2, 0, "da") + record(0, 2, 0, "ta");
    const std::pair<std::uint64_t, bool> cases[] = {
        {0, false},       {1, false},      {3, false}, {4, true}, {std::uint64_t{1} << 40, true},
        {NEGATIVE, true}, {U64_MAX, true},
    };
    for (const auto& [max_size, fits] : cases) {
        const auto result = apply_patch("", patch, max_size);
        if (fits) {
            ASSERT_TRUE(result) << max_size;
            EXPECT_EQ(*result, "data");
        } else {
            ASSERT_FALSE(result) << max_size;
            EXPECT_EQ(result.error().long_form(),
                      "the patched file is larger than " + std::to_string(max_size) + " bytes");
        }
    }
}

// A patch whose records decode to far more than the file: the decoding stops near the limit.
TEST(RebuildFromPatch, StopsDecodingRecordsPastTheLimit) {
    // Zeros read as records that mix, copy and seek nothing, so the rebuilt file would stay empty
    // and its size limit would never apply. Only the limit on the decoded records can stop this
    // input.
    const std::string bomb = test::zstd_frame_of_zeros(std::uint64_t{1500} << 20);
    const auto result = rebuild_from_patch("", bomb, 1000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().long_form(), "the data decodes to more than " +
                                              std::to_string(patch_records_limit(1000)) + " bytes");
    // Twice the build's size plus 1 MiB: 2000 + 1,048,576 = 1,050,576 bytes.
    EXPECT_EQ(patch_records_limit(1000), 2000u + (1u << 20));
    // The calculation stops at the largest value instead of wrapping around to a small limit.
    EXPECT_EQ(patch_records_limit(U64_MAX), U64_MAX);
    const auto rebuilt = rebuild_from_patch("", test::zstd_frame(record(0, 4, 0, "data")), 4);
    ASSERT_TRUE(rebuilt) << rebuilt.error().long_form();
    EXPECT_EQ(*rebuilt, "data");
}

}  // namespace
}  // namespace ov
