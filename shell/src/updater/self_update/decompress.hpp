#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// Decodes one Zstandard frame whole into memory (no dictionary). Errors: "zstd: {text}" when
// the frame header cannot be read or the decoder cannot be set up for it; the decoder's own
// text when a block fails; "truncated Zstandard frame" when the input ends inside the frame;
// "data after the Zstandard frame" when more than one frame is given.
Result<std::string> decompress(std::string_view bytes);

}  // namespace ov
