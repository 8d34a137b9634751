#pragma once

#include <span>
#include <string>
#include <vector>

// Windows passes a program one command line, which the program splits into its arguments
// (CommandLineToArgvW, and the C runtime, by the same rules).
namespace ov::platform {

// The command line that splits back into exactly these words, the program first: a word with
// a space, a tab or a quote, and an empty one, is quoted; backslashes are doubled only where
// they come before a quote.
std::wstring command_line_of(std::span<const std::wstring> words);

// The words of a command line, as CommandLineToArgvW splits it.
std::vector<std::wstring> split_command_line(const std::wstring& line);

}  // namespace ov::platform
