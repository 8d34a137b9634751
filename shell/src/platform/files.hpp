#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// Opens the file for appending (creating it when missing, shared with other openers for
// reading, writing and deletion), writes the bytes at its end in one write, and closes it.
Result<void> append_to_file(const std::filesystem::path& file, std::string_view bytes);

// The whole content of a file; the error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace ov::platform
