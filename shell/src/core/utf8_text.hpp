#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// The number of UTF-16 code units of a UTF-8 text (2 for a code point above U+FFFF); nullopt
// when the text is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// The bytes as UTF-8, each invalid sequence (its longest valid-looking start, or one byte)
// replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The bytes with every control character (C0, DEL, C1) and every byte of an invalid UTF-8
// sequence written as a visible escape: "\n", "\r", "\t", else "\x" and two lowercase hex
// digits per byte. Everything else, the backslash included, stands as it was, so that text
// without such characters comes back unchanged. Used for text that must stay on one line and
// must not drive a terminal.
std::string escape_controls(std::string_view bytes);

}  // namespace ov
