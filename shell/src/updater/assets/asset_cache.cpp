#include "updater/assets/asset_cache.hpp"

#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"

namespace ov {

AssetCache open_asset_cache(const std::filesystem::path& data_dir) {
    AssetCache cache;
    cache.folder = data_dir / "assets";
    if (auto index = AssetIndex::read(cache.folder / INDEX_FILE)) {
        cache.index = std::move(*index);
        cache.index_saved = true;
    }
    return cache;
}

Result<void> save_index(AssetCache& cache) {
    std::string buffer;
    return save_index(cache, buffer);
}

Result<void> save_index(AssetCache& cache, std::string& buffer) {
    if (auto created = create_folders(cache.folder); !created) return created;
    const auto temp = cache.folder / INDEX_TEMP_FILE;
    buffer.clear();
    cache.index.write_json(buffer);
    // The new text is on the disk before its name replaces the old index, and the new name
    // before anyone relies on it: a crash leaves the old index or the new one, never a torn one.
    if (auto written = write_durable_file(temp, buffer); !written) return written;
    if (auto moved = rename_over(temp, cache.folder / INDEX_FILE); !moved) return moved;
    if (auto synced = sync_folder(cache.folder); !synced) return synced;
    cache.index_saved = true;
    return {};
}

}  // namespace ov
