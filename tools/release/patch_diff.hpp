#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::release_tool {

// How the records are cut from the matches. A match of old at a new alignment starts a new
// record only when it is longer than what the current alignment already gives by more than
// margin + margin_per_seek_byte for each byte of the alignment change: a record costs its
// control block, and a far jump costs more of it than a near one. Literal runs of at most
// short_literal bytes are written as diff bytes against old instead, so that the run does not
// break the stream of diff bytes. The defaults are classic bsdiff's choices.
struct RecordTuning {
    std::int64_t margin = 8;
    std::int64_t margin_per_seek_byte = 0;
    std::int64_t short_literal = 0;
};

// The tunings make_patch tries, in the order it tries them.
std::span<const RecordTuning> patch_tunings();

// The patch records that rebuild new_bytes from old, in the form the shell's apply_patch reads,
// before compression. Built like bsdiff: a suffix array of old finds the longest matches, and
// each record adds a run of byte differences to old (mostly zeros where the two files agree),
// then copies bytes that old does not have.
Result<std::string> diff_records(std::string_view old, std::string_view new_bytes,
                                 RecordTuning tuning = {});

// A patch file: the smallest of the records cut with each of patch_tunings(), compressed as
// one Zstandard frame at the highest level with long-distance matching (the first one wins a
// tie). The same inputs always give the same bytes.
Result<std::string> make_patch(std::string_view old, std::string_view new_bytes);

}  // namespace ov::release_tool
