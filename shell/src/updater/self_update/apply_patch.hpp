#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// A binary patch is a sequence of records, read front to back, with no file header:
//   mix length   8 bytes, unsigned little-endian
//   copy length  8 bytes, unsigned little-endian
//   seek         8 bytes, little-endian sign-magnitude (bit 63: negative; bits 0-62: magnitude)
//   mix length bytes of diff, added byte-wise (mod 256) to old from the old position on
//   copy length bytes of literal data
// After each record the old position moves by mix length + seek. The patch is complete when it
// ends exactly before a record.
inline constexpr std::size_t PATCH_CONTROL_SIZE = 24;
inline constexpr std::uint64_t PATCH_SEEK_NEGATIVE = std::uint64_t{1} << 63;

// Rebuilds the new file from old and a (decompressed) patch. size_hint is only the capacity
// reserved for the output: the result is never larger than the patch, so at most that much is
// reserved. Errors: "truncated patch" (the patch or old ends inside a record's data) and
// "invalid patch" (a length overflows, or the old position would go below 0).
Result<std::string> apply_patch(std::string_view old, std::string_view patch,
                                std::uint64_t size_hint);

}  // namespace ov
