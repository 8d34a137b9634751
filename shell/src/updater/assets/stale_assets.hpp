#pragma once

#include <cstdint>

#include "updater/assets/asset_cache.hpp"

namespace ov {

// Drops every index entry the manifest does not list and deletes its file, unless the path is
// refused, with the folders that this leaves empty. Returns how many entries were dropped.
std::uint64_t drop_stale_assets(AssetCache& cache);

// Deletes the part files that a sync stopped by a kill or a power cut left behind, with the
// folders this leaves empty: every regular file below the cache folder whose name ends in
// ".part" and that the manifest does not list, outside the shard folder. No link is followed or
// removed. Failures are ignored.
void remove_stray_part_files(const AssetCache& cache);

}  // namespace ov
