#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace ov {

// The update phase's asset step: opens the asset cache in the data folder, syncs it against the
// release and logs the summary line "assets: {} listed, {} checked, {} downloaded ({} KB),
// {} removed, {} shards fetched, {} ms" (the time includes opening the cache).
Result<void> sync_asset_step(const std::filesystem::path& data_dir,
                             const UpdateSource& release_source, const Release& release,
                             const LogSink& log);

}  // namespace ov
