#include "updater/assets/asset_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "updater/assets/asset_manifest.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/assets_source.hpp"
#include "updater/assets/ordered_downloads.hpp"
#include "updater/fetch/transfer_pool.hpp"

namespace ov {

namespace {

constexpr std::uint64_t SAVE_EVERY = 500;

// Drops every index entry the manifest does not list, deleting its file unless the path is
// refused. Returns how many entries were dropped.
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
        }
        return true;
    });
    if (removed > 0) cache.index_saved = false;
    return removed;
}

// The work list's rule: a path under at least one prefetch prefix (none: no path).
struct Prefetch {
    const std::vector<std::string>& prefixes;
    bool operator()(const ManifestFile& file) const {
        return std::ranges::any_of(
            prefixes, [&](const std::string& prefix) { return file.path.starts_with(prefix); });
    }
};

// Current: the index holds the file's digest and the file on disk has its size. One metadata
// read, no hashing.
bool is_current(AssetIndex::OrderedFinder& index, const ManifestFile& file,
                const std::string& target) {
    const auto* indexed = index.find(file.path);
    if (indexed == nullptr || indexed->digest != file.sha256) return false;
    const auto size = platform::regular_file_size(target);
    return size && *size == file.size;
}

// What the sync downloads: the work-list files that are not current, in work-list order, up
// to the first refused path if there is one.
struct Plan {
    std::vector<PlannedDownload> downloads;
    std::uint64_t items = 0;            // work-list items before the refused path, or all
    std::optional<Error> refused_path;  // the error at item `items + 1`
};

Plan plan_downloads(AssetCache& cache, std::span<const ManifestFile> files,
                    const Prefetch& wanted) {
    Plan plan;
    std::string target = (cache.folder / "").string();
    const std::size_t folder_length = target.size();
    AssetIndex::OrderedFinder indexed(cache.index);
    for (const ManifestFile& file : files) {
        if (!wanted(file)) continue;
        if (is_refused_asset_path(file.path)) {
            plan.refused_path = Error(fmt::format("bad key {}", file.path));
            break;
        }
        ++plan.items;
        target.resize(folder_length);
        target += file.path;
        if (!is_current(indexed, file, target)) plan.downloads.push_back({plan.items, &file});
    }
    return plan;
}

// Saving an index that the file already holds would only rewrite the same bytes.
Result<void> save_changed_index(AssetCache& cache, std::string& buffer) {
    if (cache.index_saved) return {};
    return save_index(cache, buffer);
}

// The index is saved and the progress shown after every SAVE_EVERY work-list items, each time
// with exactly the files of the items before that point in place.
struct Checkpoints {
    AssetCache& cache;
    const LogSink& log;
    std::uint64_t items;
    std::string& index_text;
    std::uint64_t passed = 0;

    // Every item up to `item` has been dealt with.
    Result<void> pass(std::uint64_t item) {
        for (std::uint64_t k = (passed / SAVE_EVERY + 1) * SAVE_EVERY; k <= item; k += SAVE_EVERY) {
            if (auto saved = save_changed_index(cache, index_text); !saved)
                return fail(saved.error());
            log(fmt::format("assets: {}/{}", k, items));
        }
        passed = item;
        return {};
    }
};

// Downloads the planned files side by side and puts them in place in work-list order; the
// first error in that order ends the sync, with every later download cancelled or undone.
Result<void> download_planned(AssetCache& cache, TransferPool& transfers, const Plan& plan,
                              Checkpoints& checkpoints, SyncReport& report) {
    OrderedDownloads downloads(cache.folder, transfers, plan.downloads);
    for (const PlannedDownload& planned : plan.downloads) {
        if (auto passed = checkpoints.pass(planned.item - 1); !passed) return passed;
        auto size = downloads.put_next_in_place();
        if (!size) return fail(size.error());
        cache.index.set(planned.file->path, planned.file->sha256);
        cache.index_saved = false;
        ++report.downloaded;
        report.bytes += *size;
        if (auto passed = checkpoints.pass(planned.item); !passed) return passed;
    }
    if (auto passed = checkpoints.pass(plan.items); !passed) return passed;
    if (plan.refused_path) return fail(*plan.refused_path);
    return {};
}

}  // namespace

Result<SyncReport> sync_assets(AssetCache& cache, const UpdateSource& release_source,
                               const Release& release, const LogSink& log) {
    return sync_assets(cache, release_source, release, log, PoolLimits{});
}

Result<SyncReport> sync_assets(AssetCache& cache, const UpdateSource& release_source,
                               const Release& release, const LogSink& log,
                               const PoolLimits& limits) {
    auto assets_source = resolve_assets_source(release.assets.base, release_source);
    if (!assets_source) return fail(assets_source.error());

    // One pool for the shards and the files: the files reuse the shards' connections.
    auto transfers = TransferPool::open(*assets_source, limits);
    if (!transfers) return fail(transfers.error());
    SyncReport report;
    auto fetched = load_manifest(cache, **transfers, release.assets);
    if (!fetched) return fail(fetched.error());
    report.shards_fetched = *fetched;
    report.removed = drop_stale_assets(cache);
    cache.source = std::move(*assets_source);

    const auto files = cache.manifest.files();
    const Prefetch wanted{release.assets.prefetch};
    report.listed = files.size();
    report.checked = static_cast<std::uint64_t>(std::ranges::count_if(files, wanted));

    const Plan plan = plan_downloads(cache, files, wanted);

    std::string index_text;  // one buffer for every save
    Checkpoints checkpoints{cache, log, report.checked, index_text};
    if (auto done = download_planned(cache, **transfers, plan, checkpoints, report); !done)
        return fail(done.error());
    if (auto saved = save_changed_index(cache, index_text); !saved) return fail(saved.error());
    return report;
}

}  // namespace ov
