/*
 * Rebuilds a file from an old one and a compressed patch. rebuild_from_patch decodes the records
 * under one limit, then apply_records walks them with two cursors, one in the patch and one in the
 * old file, checking each record's lengths against both inputs and the output limit before
 * copying.
 */
#include "updater/self_update/apply_patch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>

#include "updater/self_update/decompress.hpp"

namespace ov {

namespace {

struct Control {
    std::uint64_t mix = 0;
    std::uint64_t copy = 0;
    std::int64_t seek = 0;
};

std::uint64_t read_u64_le(const char* bytes) {
    std::uint64_t value = 0;
    // Starts at the most significant byte, which is stored last: 2C 01 and six zero bytes give
    // 0x012C = 300. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

Control read_control(const char* bytes) {
    const std::uint64_t seek = read_u64_le(bytes + 16);
    // With bit 63 masked off, the magnitude fits in int64_t and can be negated without overflow.
    const auto magnitude = static_cast<std::int64_t>(seek & ~PATCH_SEEK_NEGATIVE);
    return {read_u64_le(bytes), read_u64_le(bytes + 8),
            (seek & PATCH_SEEK_NEGATIVE) != 0 ? -magnitude : magnitude};
}

// Works in place on the diff bytes already in the output; sums wrap, so 0xF0 + 0x20 gives 0x10.
void add_old(char* diff, const char* old, std::uint64_t length) {
    for (std::uint64_t i = 0; i < length; ++i)
        diff[i] = static_cast<char>(static_cast<unsigned char>(diff[i]) +
                                    static_cast<unsigned char>(old[i]));
}

// The output is at most as long as the patch: every byte of it comes from the patch.
Result<std::string> apply_records(std::string_view old, std::string_view patch,
                                  std::uint64_t max_size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(max_size, patch.size())));
    std::uint64_t oldpos = 0;
    std::size_t at = 0;
    while (at < patch.size()) {
        if (patch.size() - at < PATCH_CONTROL_SIZE) return fail("truncated patch");
        const Control control = read_control(patch.data() + at);
        at += PATCH_CONTROL_SIZE;

        std::uint64_t length = 0;
        if (__builtin_add_overflow(control.mix, control.copy, &length))
            return fail("invalid patch");
        if (length > patch.size() - at) return fail("truncated patch");
        // out.size() never exceeds max_size, because each record passes this test first, so the
        // subtraction cannot wrap.
        if (length > max_size - out.size())
            return fail(fmt::format("the patched file is larger than {} bytes", max_size));
        std::uint64_t mix_end = 0;
        if (__builtin_add_overflow(oldpos, control.mix, &mix_end)) return fail("invalid patch");
        // Holds for an empty mix too: a seek may leave the position past the end of old, but the
        // next record is then refused.
        if (mix_end > old.size()) return fail("truncated patch");

        const std::size_t start = out.size();
        // Appends the diff and literal bytes together; add_old then changes only the first
        // control.mix of them.
        out.append(patch.substr(at, length));
        add_old(out.data() + start, old.data() + oldpos, control.mix);
        at += length;

        std::int64_t next = 0;
        // The seek counts from the end of the mixed bytes: position 100, mix 50 and seek -30 lead
        // to 120.
        if (__builtin_add_overflow(static_cast<std::int64_t>(mix_end), control.seek, &next) ||
            next < 0)
            return fail("invalid patch");
        oldpos = static_cast<std::uint64_t>(next);
    }
    return out;
}

}  // namespace

Result<std::string> apply_patch(std::string_view old, std::string_view patch,
                                std::uint64_t max_size) {
    try {
        return apply_records(old, patch, max_size);
    } catch (const std::bad_alloc&) {
        return fail("the patched file does not fit in memory");
    }
}

std::uint64_t patch_records_limit(std::uint64_t max_size) {
    constexpr std::uint64_t margin = std::uint64_t{1} << 20;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // 10 MiB gives 21 MiB; where doubling plus the margin would overflow, the limit becomes the
    // largest value, which decompress treats as no limit.
    return max_size > (most - margin) / 2 ? most : max_size * 2 + margin;
}

Result<std::string> rebuild_from_patch(std::string_view old, std::string_view stored,
                                       std::uint64_t max_size) {
    const auto records = decompress(stored, patch_records_limit(max_size));
    if (!records) return fail(records.error());
    return apply_patch(old, *records, max_size);
}

}  // namespace ov
