#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// The file steps of the asset cache. Each failure is the system's text under a context that
// names the step and its path ("create folder {}", "write {}", "rename {} to {}", "sync {}").
Result<void> create_folders(const std::filesystem::path& folder);
Result<void> write_file(const std::filesystem::path& file, std::string_view bytes);
// As write_file, and the bytes are on the disk when it returns.
Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes);
// Renames from over to, replacing any file there.
Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the names in the folder durable.
Result<void> sync_folder(const std::filesystem::path& folder);
// Makes everything written to the file system of the folder durable.
Result<void> sync_file_system(const std::filesystem::path& folder);

// The errors of the steps, for a step the caller takes through a call of its own (a download
// writes its part file piece by piece).
Error create_folder_error(Error system, const std::filesystem::path& folder);
Error write_error(Error system, const std::filesystem::path& file);

}  // namespace ov
