#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::fuzz {

// Patch records applied to old, read straight from the record layout of apply_patch.hpp with
// positions and lengths in 128 bits (so that no sum of two 64-bit fields can wrap): the
// reference the patch targets hold apply_patch to. Errors: "truncated patch", "invalid patch".
Result<std::string> reference_apply_patch(std::string_view old, std::string_view patch);

}  // namespace ov::fuzz
