#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// Decodes one Zstandard frame whole into memory (no dictionary). Errors: "zstd: {text}" when
// the frame header cannot be read or the decoder cannot be set up for it; the decoder's own
// text when a block fails; "truncated Zstandard frame" when the input ends inside the frame;
// "data after the Zstandard frame" when more than one frame is given; "the data decodes to
// more than {max_output} bytes" as soon as the output passes max_output (or the frame header
// declares more), so that a small hostile frame cannot claim more memory than that.
Result<std::string> decompress(
    std::string_view bytes, std::uint64_t max_output = std::numeric_limits<std::uint64_t>::max());

}  // namespace ov
