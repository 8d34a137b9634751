#include "updater/assets/stale_assets.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "updater/assets/asset_path.hpp"
#include "updater/assets/asset_room.hpp"

namespace ov {

std::uint64_t drop_stale_assets(AssetCache& cache) {
    const auto files = cache.manifest.files();
    std::size_t next = 0;  // both are in byte order: one walk over the manifest
    return cache.index.erase_if([&](std::string_view path) {
        while (next < files.size() && files[next].path < path)
            ++next;
        if (next < files.size() && files[next].path == path) return false;
        // Never through a linked folder: the file would be one outside the cache.
        if (!is_refused_asset_path(path) && lies_in_real_folders(cache.folder, path)) {
            std::error_code ignored;
            std::filesystem::remove(cache.folder / path, ignored);
            // A folder left empty could stand where a file of the release goes.
            remove_emptied_folders(cache.folder, path);
        }
        return true;
    });
}

void remove_stray_part_files(const AssetCache& cache) {
    namespace fs = std::filesystem;
    std::vector<std::string> strays;
    std::error_code ec;
    // The iterator neither enters nor reports what a link names.
    fs::recursive_directory_iterator walk(cache.folder, fs::directory_options::none, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        const auto type = walk->symlink_status(ec).type();
        if (ec) break;
        const auto path = walk->path().lexically_relative(cache.folder).generic_string();
        if (type == fs::file_type::directory && is_cache_own_path(path))
            walk.disable_recursion_pending();
        else if (type == fs::file_type::regular && path.ends_with(PART_SUFFIX) &&
                 !is_cache_own_path(path) && cache.manifest.find(path) == nullptr)
            strays.push_back(path);
    }
    // Once the walk is over: it may not lose a folder from under it.
    for (const auto& path : strays) {
        std::error_code ignored;
        fs::remove(cache.folder / path, ignored);
        remove_emptied_folders(cache.folder, path);
    }
}

}  // namespace ov
