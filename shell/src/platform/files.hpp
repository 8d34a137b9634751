#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Creates the file or truncates it, and writes the bytes. The error is the system's text.
Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// The size of the regular file at the path (in the file system's narrow form) from one metadata
// read; nullopt when that fails or the path is not a regular file. Takes the path as text so
// that a loop over 100 000s of files builds no path objects.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

// Writes bytes to file (created or truncated) with the permission bits of the file `like`, so
// that a new build can run as the old one did, and flushes it to the disk before returning.
// Errors: the system's text.
Result<void> write_executable(const std::filesystem::path& file, std::string_view bytes,
                              const std::filesystem::path& like);

}  // namespace ov::platform
