#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// Opens the file for appending (creating it when missing, shared with other openers for
// reading, writing and deletion), writes the bytes at its end in one write, and closes it.
Result<void> append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ov::platform
