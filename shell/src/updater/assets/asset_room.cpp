#include "updater/assets/asset_room.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "updater/assets/asset_path.hpp"

namespace ov {

namespace {

namespace fs = std::filesystem;

fs::file_type type_at(const fs::path& place) {
    std::error_code ec;
    return fs::symlink_status(place, ec).type();
}

// The folders of an asset path, outermost first: "a/b/c.bin" → "a", "a/b".
std::vector<std::string_view> folders_of(std::string_view path) {
    std::vector<std::string_view> folders;
    for (auto slash = path.find('/'); slash != path.npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    return folders;
}

// Whether the manifest lists a path in the folder of that name.
bool lists_below(const Manifest& manifest, std::string_view place) {
    const auto files = manifest.files();
    const std::string below = std::string(place) + "/";
    const auto it =
        std::ranges::lower_bound(files, std::string_view(below), {}, &ManifestFile::path);
    return it != files.end() && it->path.starts_with(below);
}

}  // namespace

void make_room_for(const fs::path& cache_folder, const Manifest& manifest, std::string_view path) {
    for (const auto folder : folders_of(path)) {
        const auto place = cache_folder / folder;
        switch (type_at(place)) {
            case fs::file_type::directory:
                continue;
            case fs::file_type::not_found:
                break;  // the download creates it and what lies below
            default: {
                if (manifest.find(folder) != nullptr) return;
                std::error_code ignored;
                // A file, or a link (to a folder, perhaps outside): the link goes, never what it
                // names, so that the download writes into a folder of the cache.
                fs::remove(place, ignored);
                break;
            }
        }
        return;  // from here on nothing is in the way
    }
    const std::string part = part_path_of(path);
    std::error_code ignored;
    // A link where the part file goes would have the download written where it points. (A link
    // where the file goes is replaced by the rename that puts the file in place.)
    if (type_at(cache_folder / part) == fs::file_type::symlink)
        fs::remove(cache_folder / part, ignored);
    for (const std::string& place : {std::string(path), part}) {
        const auto on_disk = cache_folder / place;
        if (type_at(on_disk) != fs::file_type::directory || lists_below(manifest, place)) continue;
        fs::remove_all(on_disk, ignored);  // removes links inside it, never what they name
    }
}

bool lies_in_real_folders(const fs::path& cache_folder, std::string_view path) {
    return std::ranges::all_of(folders_of(path), [&](std::string_view folder) {
        return type_at(cache_folder / folder) == fs::file_type::directory;
    });
}

void remove_emptied_folders(const fs::path& cache_folder, std::string_view path) {
    const auto folders = folders_of(path);
    // Only a chain of real folders: below a link, the folders would lie elsewhere.
    if (!lies_in_real_folders(cache_folder, path)) return;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::error_code ec;
        fs::remove(cache_folder / *folder, ec);  // a folder that is not empty stays
        if (ec) return;
    }
}

}  // namespace ov
