#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// Durability: what these return success for survives a crash or a power cut. Errors are the
// system's text.

// Creates the file or truncates it, writes the bytes and flushes them to the disk.
Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes);

// Flushes a folder's own entries (names created, linked, renamed or deleted in it) to the disk,
// so that a rename done before survives a power cut.
Result<void> sync_folder(const std::filesystem::path& folder);

// Flushes everything written so far to the file system that holds the path: one call for many
// files, where a flush of each would cost one disk round trip per file.
Result<void> sync_file_system(const std::filesystem::path& path);

}  // namespace ov::platform
