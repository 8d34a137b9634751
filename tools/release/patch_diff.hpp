#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::release_tool {

// The patch records that rebuild new_bytes from old, in the form the shell's apply_patch reads,
// before compression. Built like bsdiff: a suffix array of old finds the longest matches, and
// each record adds a run of byte differences to old (mostly zeros where the two files agree),
// then copies bytes that old does not have.
Result<std::string> diff_records(std::string_view old, std::string_view new_bytes);

// A patch file: diff_records compressed as one Zstandard frame at the highest level with
// long-distance matching. The same inputs always give the same bytes.
Result<std::string> make_patch(std::string_view old, std::string_view new_bytes);

}  // namespace ov::release_tool
