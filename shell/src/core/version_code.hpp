#pragma once

#include <cstdint>
#include <string_view>

namespace ov {

// "a.b.c" → a × 1 000 000 + b × 1 000 + c; −1 unless the text has exactly three pieces that
// each convert as a decimal signed 64-bit number (optional sign), or when the sum overflows.
std::int64_t version_code(std::string_view version);

}  // namespace ov
