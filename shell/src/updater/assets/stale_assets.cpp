#include "updater/assets/stale_assets.hpp"

#include <system_error>

#include "updater/assets/asset_path.hpp"
#include "updater/assets/asset_room.hpp"

namespace ov {

std::uint64_t drop_stale_assets(AssetCache& cache) {
    const auto files = cache.manifest.files();
    std::size_t next = 0;  // both are in byte order: one walk over the manifest
    const auto removed = cache.index.erase_if([&](std::string_view path) {
        while (next < files.size() && files[next].path < path)
            ++next;
        if (next < files.size() && files[next].path == path) return false;
        if (!is_refused_asset_path(path)) {
            std::error_code ignored;
            std::filesystem::remove(cache.folder / path, ignored);
            // A folder left empty could stand where a file of the release goes.
            remove_emptied_folders(cache.folder, path);
        }
        return true;
    });
    if (removed > 0) cache.index_saved = false;
    return removed;
}

}  // namespace ov
