#pragma once

#include <string_view>

#include "core/error.hpp"

namespace ov::release_tool {

// Rebuilds the new build from old and a patch file with the shell's own code (decoding, records
// and size limit) and compares the SHA-256 of the result with the new build's, so that a patch
// is proven before it is written. Errors: "the patch does not apply: {the shell's text}" and
// "the patch rebuilds another file (sha256 {x}, the new build's {y})".
Result<void> prove_patch(std::string_view old, std::string_view new_bytes, std::string_view patch);

}  // namespace ov::release_tool
