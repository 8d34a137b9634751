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

// Rebuilds the new file from old and a (decompressed) patch. The result may hold at most
// max_size bytes: a record that would take it past that is refused before its bytes are
// copied. Errors: "truncated patch" (the patch or old ends inside a record's data), "invalid
// patch" (a length overflows, or the old position would go below 0) and "the patched file is
// larger than {max_size} bytes".
Result<std::string> apply_patch(std::string_view old, std::string_view patch,
                                std::uint64_t max_size);

// The decoded records of a patch to a file of at most max_size bytes are at most this long: the
// file's bytes, and as much again (and a margin) for the control blocks. Legitimate patches
// stay far below it.
std::uint64_t patch_records_limit(std::uint64_t max_size);

// The file that a stored patch (one Zstandard frame of records) rebuilds from old, as the shell
// does it: decoding stops past patch_records_limit(max_size) and the records past max_size
// bytes of output. Errors: those of decompress and apply_patch.
Result<std::string> rebuild_from_patch(std::string_view old, std::string_view stored,
                                       std::uint64_t max_size);

}  // namespace ov
