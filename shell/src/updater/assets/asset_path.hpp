#pragma once

#include <filesystem>
#include <string_view>

namespace ov {

// An asset path from a manifest or the index may be used on disk only when it stays inside the
// cache folder: one that begins with "/" or "\", or contains ":" or "..", is refused.
bool is_refused_asset_path(std::string_view path);

// Where a download of the target is written before it is moved over the target: the target
// with its extension replaced by "part" (added when it has none).
std::filesystem::path part_file_for(const std::filesystem::path& target);

}  // namespace ov
