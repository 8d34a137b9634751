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

// Creates a file that only its owner may read and write (the file must not exist yet) and
// writes the bytes into it. For secret keys: the file is never readable by others.
Result<void> create_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ov::platform
