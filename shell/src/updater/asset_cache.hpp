#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "updater/update_source.hpp"

namespace ov {

// One file of the current release's manifest.
struct ManifestFile {
    std::uint64_t size = 0;
    std::string sha256;
};

// The game's asset cache: the folder "assets" of the data folder. Besides the asset files it
// holds ".index.json" (each asset path written by a sync → the digest it was written from) and
// ".manifest/" (the manifest shards as fetched).
struct AssetCache {
    std::filesystem::path folder;
    std::optional<UpdateSource> source;  // where asset files come from; set by a sync
    std::map<std::string, std::string> index;
    std::map<std::string, ManifestFile> manifest;  // rebuilt by each sync
    // True while ".index.json" holds exactly `index`; the sync then skips rewriting it.
    bool index_saved = false;
};

// Reads the index of the cache in data_dir/assets; a missing, unreadable or invalid index file
// gives an empty index. Never fails, writes nothing, creates no folder.
AssetCache open_asset_cache(const std::filesystem::path& data_dir);

// Writes the index to ".index.json.tmp" and renames it over ".index.json", creating the cache
// folder first. A failure leaves the previous index file intact.
Result<void> save_index(AssetCache& cache);

// The index file's text: one compact JSON object, members in byte order of the paths.
std::string index_json(const std::map<std::string, std::string>& index);

}  // namespace ov
