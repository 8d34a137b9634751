#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/assets/asset_cache.hpp"
#include "updater/assets/manifest.hpp"

namespace ov {

// What does not belong in the asset cache goes: files the manifest no longer lists, part files
// left behind, whatever stands where a download goes, and the folders this leaves empty.
// Nothing is followed or removed through a symbolic link, so nothing outside the cache folder
// is touched. Failures are ignored: what stays in the way fails the download that meets it.

// Drops every index entry the manifest does not list and deletes its file, unless the path is
// refused, with the folders that this leaves empty. Returns how many entries were dropped.
std::uint64_t drop_stale_assets(AssetCache& cache);

// Deletes the part files that a sync stopped by a kill or a power cut left behind, with the
// folders this leaves empty: every regular file below the cache folder whose name ends in
// ".part" and that the manifest does not list, outside the shard folder.
void remove_stray_part_files(const AssetCache& cache);

// Clears the way for a download of the asset at path (a safe path, see asset_path.hpp) into the
// cache folder: between releases a file may become a folder and a folder a file. Something that
// is not a folder where one of the asset's folders goes (a file, or a symbolic link even to a
// folder), and a folder where the asset or its part file goes, is removed when the manifest does
// not list it (otherwise the download fails with the system's text, as for any other obstacle);
// so is a link where the part file goes. A link is removed itself, never what it names. The
// same for each path in turn: nothing lies below a folder found missing, which is not looked
// for again.
void make_room_for_each(const std::filesystem::path& cache_folder, const Manifest& manifest,
                        std::span<const std::string_view> paths);

// Deletes each of the folders (asset paths below the cache folder) that is empty, a folder
// before the one that holds it, when it and every folder that holds it is a folder of the cache
// (not a link).
void remove_empty_folders(const std::filesystem::path& cache_folder,
                          std::vector<std::string_view> folders);

}  // namespace ov
