#include "main/startup/asset_step.hpp"

#include <fmt/format.h>

#include <chrono>

#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"

namespace ov {

Result<void> sync_asset_step(const std::filesystem::path& data_dir,
                             const UpdateSource& release_source, const Release& release,
                             const LogSink& log) {
    const auto start = std::chrono::steady_clock::now();
    AssetCache cache = open_asset_cache(data_dir);
    const auto report = sync_assets(cache, release_source, release, log);
    if (!report) return fail(report.error());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    log(
        fmt::format("assets: {} listed, {} checked, {} downloaded ({} KB), {} removed, {} shards "
                    "fetched, {} ms",
                    report->listed, report->checked, report->downloaded, report->bytes / 1024,
                    report->removed, report->shards_fetched, elapsed.count()));
    return {};
}

}  // namespace ov
