/*
 * Rebuilds the new file record by record: each control block gives a mix length, a copy length and
 * a seek, followed by the mix bytes and the copy bytes. Every bound is checked before bytes are
 * read, and a failure drops the output built so far.
 */
#include "reference_patch.hpp"

#include <cstdint>
#include <limits>

#include "updater/self_update/apply_patch.hpp"

namespace ov::fuzz {

namespace {

// Needs at least 8 bytes; the caller checks the control block's size first.
std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}

}  // namespace

Result<std::string> reference_apply_patch(std::string_view old, std::string_view patch) {
    __extension__ typedef __int128 Wide;
    constexpr Wide U64_END = Wide{1} << 64;
    constexpr Wide I64_MAX = std::numeric_limits<std::int64_t>::max();
    std::string out;
    Wide old_at = 0;
    while (!patch.empty()) {
        if (patch.size() < PATCH_CONTROL_SIZE) return fail("truncated patch");
        const Wide mix = little_endian(patch.substr(0, 8));
        const Wide copy = little_endian(patch.substr(8, 8));
        const std::uint64_t seek_field = little_endian(patch.substr(16, 8));
        const Wide magnitude = seek_field & ~PATCH_SEEK_NEGATIVE;
        const Wide seek = (seek_field & PATCH_SEEK_NEGATIVE) != 0 ? -magnitude : magnitude;
        patch.remove_prefix(PATCH_CONTROL_SIZE);

        // Comes before the size check because the error text differs: mix 2^64-1 with copy 1 is
        // invalid, not truncated.
        if (mix + copy >= U64_END) return fail("invalid patch");
        if (mix + copy > Wide(patch.size())) return fail("truncated patch");
        if (old_at + mix >= U64_END) return fail("invalid patch");
        if (old_at + mix > Wide(old.size())) return fail("truncated patch");
        // Sums wrap modulo 256: 0xFF + 0x02 gives 0x01.
        for (Wide i = 0; i < mix; ++i)
            out += static_cast<char>(patch[static_cast<std::size_t>(i)] +
                                     old[static_cast<std::size_t>(old_at + i)]);
        out += patch.substr(static_cast<std::size_t>(mix), static_cast<std::size_t>(copy));
        patch.remove_prefix(static_cast<std::size_t>(mix + copy));
        // Copy bytes don't move the old position: from 10, mix 4 and seek -6 give 8.
        old_at += mix + seek;
        if (old_at < 0 || old_at > I64_MAX) return fail("invalid patch");
    }
    return out;
}

}  // namespace ov::fuzz
