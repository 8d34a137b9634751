#pragma once

#include <string_view>

namespace ov {

// The shell's own writes to its standard streams. They never throw: a stream that is closed, or a
// pipe that nobody reads, costs the text and nothing else.

// A start that cannot go on: "Error: " and the text on standard error. Returns the exit status,
// 1.
int start_failed(std::string_view text);

// Writes the text to standard output as it is, at once.
void print_out(std::string_view text);

}  // namespace ov
