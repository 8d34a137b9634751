#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace ov::platform {

// Flushes a folder's own entries (names created, linked, renamed or deleted in it) to the disk,
// so that a rename done before survives a power cut. The error is the system's text.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace ov::platform
