// Patch application (old bytes + decompressed patch records -> new bytes), through apply_patch
// with the release's signed size of the new build. Input: OLD <separator> PATCH.
//
// Properties: a reader written straight from the record layout (apply_patch.hpp) is the
// reference: the same result or the same error for every input; the result is never longer than
// the patch.
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace {

constexpr std::uint64_t SIGNED_SIZE = std::uint64_t{1} << 20;

std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}

// Positions and lengths in 128 bits, so that no sum of two 64-bit fields can wrap.
ov::Result<std::string> reference(std::string_view old, std::string_view patch) {
    __extension__ typedef __int128 Wide;
    constexpr Wide U64_END = Wide{1} << 64;
    constexpr Wide I64_MAX = std::numeric_limits<std::int64_t>::max();
    std::string out;
    Wide old_at = 0;
    while (!patch.empty()) {
        if (patch.size() < ov::PATCH_CONTROL_SIZE) return ov::fail("truncated patch");
        const Wide mix = little_endian(patch.substr(0, 8));
        const Wide copy = little_endian(patch.substr(8, 8));
        const std::uint64_t seek_field = little_endian(patch.substr(16, 8));
        const Wide magnitude = seek_field & ~ov::PATCH_SEEK_NEGATIVE;
        const Wide seek = (seek_field & ov::PATCH_SEEK_NEGATIVE) != 0 ? -magnitude : magnitude;
        patch.remove_prefix(ov::PATCH_CONTROL_SIZE);

        if (mix + copy >= U64_END) return ov::fail("invalid patch");
        if (mix + copy > Wide(patch.size())) return ov::fail("truncated patch");
        if (old_at + mix >= U64_END) return ov::fail("invalid patch");
        if (old_at + mix > Wide(old.size())) return ov::fail("truncated patch");
        for (Wide i = 0; i < mix; ++i)
            out += static_cast<char>(patch[static_cast<std::size_t>(i)] +
                                     old[static_cast<std::size_t>(old_at + i)]);
        out += patch.substr(static_cast<std::size_t>(mix), static_cast<std::size_t>(copy));
        patch.remove_prefix(static_cast<std::size_t>(mix + copy));
        old_at += mix + seek;
        if (old_at < 0 || old_at > I64_MAX) return ov::fail("invalid patch");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = ov::fuzz::split_parts(ov::fuzz::as_text(data, size), 2);
    const auto ours = ov::apply_patch(parts[0], parts[1], SIGNED_SIZE);
    const auto expected = reference(parts[0], parts[1]);
    OV_FUZZ_CHECK(ours.has_value() == expected.has_value());
    if (ours) {
        OV_FUZZ_CHECK(*ours == *expected);
        OV_FUZZ_CHECK(ours->size() <= parts[1].size());
    } else {
        OV_FUZZ_CHECK(ours.error() == expected.error());
    }
    return 0;
}
