#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ov {

// Two lowercase hex digits per byte, most significant nibble first.
std::string hex_encode(std::span<const unsigned char> bytes);
std::string hex_encode(std::string_view bytes);

// Upper- and lower-case digits. Errors: "invalid hex character at offset {n}" (the first
// character that is not a digit; a line break included) or "odd number of hex digits".
Result<std::vector<unsigned char>> hex_decode(std::string_view text);

}  // namespace ov
