#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "updater/assets/asset_index.hpp"
#include "updater/assets/manifest.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

// The game's asset cache: the folder "assets" of the data folder. Besides the asset files it
// holds ".index.json" (the index), ".manifest/" (the manifest shards as fetched) and, while a
// sync replaces files the saved index names, ".sync-journal".
struct AssetCache {
    std::filesystem::path folder;
    std::optional<UpdateSource> source;  // where asset files come from; set by a sync
    AssetIndex index;                    // mirror of the index file
    Manifest manifest;                   // the current release's files, rebuilt by each sync
    // True while ".index.json" holds exactly `index`; the sync then skips rewriting it.
    bool index_saved = false;
};

// Reads the index of the cache in data_dir/assets; a missing, unreadable or invalid index file
// gives an empty index. Never fails, writes nothing, creates no folder.
AssetCache open_asset_cache(const std::filesystem::path& data_dir);

// Writes the index to ".index.json.tmp", flushes it to the disk, renames it over ".index.json"
// and flushes the folder, creating the cache folder first. A failure leaves the previous index
// file intact.
Result<void> save_index(AssetCache& cache);
// The same, forming the file's text in buffer (a sync reuses one buffer for all its saves).
Result<void> save_index(AssetCache& cache, std::string& buffer);

}  // namespace ov
