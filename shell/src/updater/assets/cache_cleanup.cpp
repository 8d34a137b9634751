#include "updater/assets/cache_cleanup.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/utf8_path.hpp"
#include "platform/files.hpp"
#include "updater/assets/asset_path.hpp"

namespace ov {

namespace {

namespace fs = std::filesystem;

fs::file_type type_at(const fs::path& place) {
    return platform::entry_type(place);
}

// Whether every folder of the asset path is a folder of the cache, none of them a link: only
// then does the path name a file inside the cache folder.
bool lies_in_real_folders(const fs::path& cache_folder, std::string_view path) {
    return std::ranges::all_of(folders_of(path), [&](std::string_view folder) {
        return type_at(cache_folder / path_from_utf8(folder)) == fs::file_type::directory;
    });
}

// After the file at path was deleted: deletes its folders that this left empty, up to the cache
// folder.
void remove_emptied_folders(const fs::path& cache_folder, std::string_view path) {
    const auto folders = folders_of(path);
    remove_empty_folders(cache_folder, {folders.begin(), folders.end()});
}

// Deletes the file at path (when its folders are real folders of the cache), with the folders
// this leaves empty.
void remove_asset_file(const fs::path& cache_folder, std::string_view path) {
    // Never through a linked folder: the file would be one outside the cache.
    if (!lies_in_real_folders(cache_folder, path)) return;
    std::error_code ignored;
    fs::remove(cache_folder / path_from_utf8(path), ignored);
    // A folder left empty could stand where a file of the release goes.
    remove_emptied_folders(cache_folder, path);
}

}  // namespace

void remove_empty_folders(const fs::path& cache_folder, std::vector<std::string_view> folders) {
    // A folder before the one that holds it, which is a prefix of its path.
    std::ranges::sort(folders, std::greater<>());
    folders.erase(std::ranges::unique(folders).begin(), folders.end());
    std::vector<std::string_view> kept;  // none of the folders that hold one of these is empty
    for (const auto folder : folders) {
        if (std::ranges::any_of(kept, [&](auto k) { return lies_at_or_below(k, folder); }))
            continue;
        std::error_code ec;
        // Only a chain of real folders: below a link, the folders would lie elsewhere.
        const auto place = cache_folder / path_from_utf8(folder);
        if (type_at(place) == fs::file_type::directory &&
            lies_in_real_folders(cache_folder, folder))
            fs::remove(place, ec);  // a folder that is not empty stays
        else
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) kept.push_back(folder);
    }
}

std::uint64_t drop_stale_assets(AssetCache& cache) {
    const auto files = cache.manifest.files();
    std::size_t next = 0;  // both are in byte order: one walk over the manifest
    return cache.index.erase_if([&](std::string_view path) {
        while (next < files.size() && files[next].path < path)
            ++next;
        if (next < files.size() && files[next].path == path) return false;
        if (!is_refused_asset_path(path)) remove_asset_file(cache.folder, path);
        return true;
    });
}

void remove_stray_part_files(const AssetCache& cache) {
    std::vector<std::string> strays;
    std::error_code ec;
    // The iterator neither enters nor reports what a link names.
    fs::recursive_directory_iterator walk(cache.folder, fs::directory_options::none, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        auto type = walk->symlink_status(ec).type();
        if (ec) break;
        // On Windows the entry takes a junction for a folder: a folder's own type is asked
        // again, files (the many) cost no second look.
        if (type == fs::file_type::directory) type = type_at(walk->path());
        if (type == fs::file_type::symlink) walk.disable_recursion_pending();
        const auto path = generic_utf8_of(walk->path().lexically_relative(cache.folder));
        if (type == fs::file_type::directory && is_cache_own_path(path))
            walk.disable_recursion_pending();
        else if (type == fs::file_type::regular && path.ends_with(PART_SUFFIX) &&
                 !is_cache_own_path(path) && cache.manifest.find(path) == nullptr)
            strays.push_back(path);
    }
    // Once the walk is over: it may not lose a folder from under it.
    for (const auto& path : strays) {
        std::error_code ignored;
        fs::remove(cache.folder / path_from_utf8(path), ignored);
        remove_emptied_folders(cache.folder, path);
    }
}

namespace {

// Clears the way for one asset; returns the folder of it found missing, if there is one.
std::string_view clear_way(const fs::path& cache_folder, const Manifest& manifest,
                           std::string_view path) {
    for (const auto folder : folders_of(path)) {
        const auto place = cache_folder / path_from_utf8(folder);
        switch (type_at(place)) {
            case fs::file_type::directory:
                continue;
            case fs::file_type::not_found:
                return folder;  // the download creates it and what lies below
            default: {
                if (manifest.find(folder) != nullptr) return {};
                std::error_code ignored;
                // A file, or a link (to a folder, perhaps outside): the link goes, never what it
                // names, so that the download writes into a folder of the cache.
                fs::remove(place, ignored);
                break;
            }
        }
        return {};  // from here on nothing is in the way
    }
    const std::string part = part_path_of(path);
    std::error_code ignored;
    // A link where the part file goes would have the download written where it points. (A link
    // where the file goes is replaced by the rename that puts the file in place.)
    if (const auto part_file = cache_folder / path_from_utf8(part);
        type_at(part_file) == fs::file_type::symlink)
        fs::remove(part_file, ignored);
    for (const std::string& place : {std::string(path), part}) {
        const auto on_disk = cache_folder / path_from_utf8(place);
        if (type_at(on_disk) != fs::file_type::directory ||
            first_below(manifest.files(), place, &ManifestFile::path))
            continue;
        platform::remove_tree(on_disk);  // removes links inside it, never what they name
    }
    return {};
}

}  // namespace

void make_room_for_each(const fs::path& cache_folder, const Manifest& manifest,
                        std::span<const std::string_view> paths) {
    // A folder missing stays missing: nothing here creates one.
    std::string_view missing;
    for (const auto path : paths) {
        if (!missing.empty() && lies_at_or_below(path, missing)) continue;
        missing = clear_way(cache_folder, manifest, path);
    }
}

}  // namespace ov
