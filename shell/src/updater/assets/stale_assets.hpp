#pragma once

#include <cstdint>

#include "updater/assets/asset_cache.hpp"

namespace ov {

// Drops every index entry the manifest does not list and deletes its file, unless the path is
// refused, with the folders that this leaves empty. Returns how many entries were dropped.
std::uint64_t drop_stale_assets(AssetCache& cache);

}  // namespace ov
