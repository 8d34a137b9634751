#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/fetch/transfer_pool.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace ov {

// What one sync did.
struct SyncReport {
    std::uint64_t shards_fetched = 0;  // shards downloaded (not read from ".manifest")
    std::uint64_t listed = 0;          // distinct paths in the manifest
    std::uint64_t checked = 0;         // manifest paths under a prefetch prefix
    std::uint64_t downloaded = 0;      // asset files downloaded
    std::uint64_t bytes = 0;           // their total size
    std::uint64_t removed = 0;         // index entries the manifest no longer lists
};

// Brings the cache up to date against the release: rebuilds the manifest from its shards,
// deletes the files the manifest no longer lists, and downloads every file under a prefetch
// prefix whose cached copy is missing or stale. Logs "assets: {k}/{n}" every 500 files.
// Blocking; the first error ends the sync. Files and shards are fetched side by side, but
// everything else happens as if they were fetched one after another in work-list order: the
// index saves, the progress lines, the report, and the error (that of the first failing file).
// `limits` bound the transfers at once (one connection: one file at a time).
Result<SyncReport> sync_assets(AssetCache& cache, const UpdateSource& release_source,
                               const Release& release, const LogSink& log,
                               const PoolLimits& limits = {});

}  // namespace ov
