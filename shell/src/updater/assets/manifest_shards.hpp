#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/fetch/transfer_pool.hpp"
#include "updater/release/release.hpp"

namespace ov {

// The name of a shard's file in the ".manifest" folder: the shard's name, ".", the first 16
// characters of its digest (all of it when shorter) and ".json".
std::string shard_cache_name(std::string_view name, const ShardRef& shard);

// Rebuilds cache.manifest from the release's shards, in byte order of their names (a path in a
// later shard replaces the same path of an earlier one). A shard is read from its file in
// ".manifest" when that file has the shard's digest, and fetched through the transfers (from
// the assets source) and kept there otherwise (a failure to write it is no error); the shards
// without a file there are fetched side by side first. Afterwards every other file of
// ".manifest" is deleted. Returns how many shards were fetched. The error is that of the first
// shard, in name order, that cannot be read.
Result<std::uint64_t> load_manifest(AssetCache& cache, TransferPool& transfers,
                                    const AssetsRef& assets);

}  // namespace ov
