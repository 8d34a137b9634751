#pragma once

#include <filesystem>
#include <string_view>

#include "updater/assets/manifest.hpp"

namespace ov {

// Clears the way for a download of the asset at path (a safe path, see asset_path.hpp) into the
// cache folder: between releases a file may become a folder and a folder a file. Something that
// is not a folder where one of the asset's folders goes (a file, or a symbolic link even to a
// folder), and a folder where the asset or its part file goes, is removed when the manifest does
// not list it (otherwise the download fails with the system's text, as for any other obstacle);
// so is a link where the part file goes. A link is removed itself: nothing is followed or
// removed through one, so nothing outside the cache folder is touched. Failures are ignored.
void make_room_for(const std::filesystem::path& cache_folder, const Manifest& manifest,
                   std::string_view path);

// Whether every folder of the asset path is a folder of the cache, none of them a link: only
// then does the path name a file inside the cache folder.
bool lies_in_real_folders(const std::filesystem::path& cache_folder, std::string_view path);

// After the file at path was deleted: deletes its folders that this left empty, deepest first,
// up to the cache folder (never through a symbolic link). Failures are ignored.
void remove_emptied_folders(const std::filesystem::path& cache_folder, std::string_view path);

}  // namespace ov
