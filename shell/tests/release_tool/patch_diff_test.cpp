// The patch generator: every way it cuts records must rebuild NEW through the shell's own
// reader, on the inputs where cutting goes wrong (nothing on one side, short literal runs at the
// end of old, moved blocks, many small changes).
#include "patch_diff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "updater/self_update/apply_patch.hpp"
#include "updater/self_update/decompress.hpp"
#include "zstd_frame.hpp"

namespace ov::release_tool {
namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() % 64);  // a small alphabet, so that short matches abound
    return bytes;
}

// Like code after a rebuild: little-endian 32-bit offsets among fixed bytes, every other one
// moved by a delta (with the carries that brings) and a few bytes inserted in the middle.
std::pair<std::string, std::string> moved_offsets() {
    std::mt19937 random(5);
    std::string old, new_bytes;
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t offset = random();
        const std::uint32_t moved = offset + (i % 2 == 0 ? 0x190 : 0);
        const std::string opcode = i % 3 == 0 ? "\xe8" : "\x48\x8d\x05";
        old += opcode;
        new_bytes += opcode;
        for (int b = 0; b < 4; ++b) {
            old.push_back(static_cast<char>(offset >> (8 * b)));
            new_bytes.push_back(static_cast<char>(moved >> (8 * b)));
        }
        if (i == 2000) new_bytes += "\x90\x90\x90";
    }
    return {old, new_bytes};
}

struct Pair {
    const char* name;
    std::string old, new_bytes;
};

std::vector<Pair> pairs() {
    const std::string base = random_bytes(50'000, 1);
    std::string shifted = base.substr(20'000) + base.substr(0, 20'000);
    shifted.insert(10'000, "inserted");
    auto [old_code, new_code] = moved_offsets();
    return {
        {"both empty", "", ""},
        {"from nothing", "", base.substr(0, 3000)},
        {"to nothing", base, ""},
        {"identical", base, base},
        {"shifted block", base, shifted},
        {"moved offsets", old_code, new_code},
        // Short literal runs right at old's end, where writing them as diff bytes cannot go.
        {"appended bytes", base.substr(0, 1000), base.substr(0, 1000) + "ab"},
        {"short tail changes", base.substr(0, 1000), base.substr(0, 998) + "xyz"},
        {"two bytes inserted", base, base.substr(0, 25'000) + "zz" + base.substr(25'000)},
        {"unrelated", random_bytes(3000, 2), random_bytes(2000, 3)},
    };
}

TEST(PatchDiff, EveryTuningsRecordsRebuildNew) {
    for (const Pair& pair : pairs()) {
        for (const RecordTuning& tuning : patch_tunings()) {
            const auto records = diff_records(pair.old, pair.new_bytes, tuning);
            ASSERT_TRUE(records) << pair.name;
            const auto rebuilt = apply_patch(pair.old, *records, pair.new_bytes.size());
            ASSERT_TRUE(rebuilt) << pair.name << ": " << rebuilt.error().long_form();
            EXPECT_TRUE(*rebuilt == pair.new_bytes)
                << pair.name << " (margin " << tuning.margin << ", per seek byte "
                << tuning.margin_per_seek_byte << ", short literal " << tuning.short_literal << ")";
        }
    }
}

TEST(PatchDiff, PatchRebuildsNewIsStableAndNoLargerThanClassicRecords) {
    for (const Pair& pair : pairs()) {
        const auto patch = make_patch(pair.old, pair.new_bytes);
        ASSERT_TRUE(patch) << pair.name;
        EXPECT_EQ(*make_patch(pair.old, pair.new_bytes), *patch) << pair.name;
        const auto records = decompress(*patch);
        ASSERT_TRUE(records) << pair.name;
        const auto rebuilt = apply_patch(pair.old, *records, pair.new_bytes.size());
        ASSERT_TRUE(rebuilt) << pair.name;
        EXPECT_TRUE(*rebuilt == pair.new_bytes) << pair.name;
        const auto classic = compress_frame(*diff_records(pair.old, pair.new_bytes, {}), 22, true);
        EXPECT_LE(patch->size(), classic->size()) << pair.name;
    }
}

TEST(PatchDiff, ShortLiteralRunsBecomeDiffBytesOnlyWhereATuningAsks) {
    // Two bytes inserted: classic bsdiff copies them as literal bytes, the other tunings write
    // them as diff bytes, so the round trips above cover both ways.
    const std::string old = random_bytes(20'000, 4);
    const std::string new_bytes = old.substr(0, 10'000) + "zz" + old.substr(10'000);
    const auto classic = diff_records(old, new_bytes, {});
    ASSERT_TRUE(classic);
    for (const RecordTuning& tuning : patch_tunings().subspan(1)) {
        const auto records = diff_records(old, new_bytes, tuning);
        ASSERT_TRUE(records);
        EXPECT_TRUE(*records != *classic);
        EXPECT_EQ(records->size(), classic->size());  // the same records, with other bytes
    }
}

}  // namespace
}  // namespace ov::release_tool
