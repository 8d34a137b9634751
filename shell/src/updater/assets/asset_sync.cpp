#include "updater/assets/asset_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/utf8_path.hpp"
#include "platform/files.hpp"
#include "updater/assets/asset_downloads.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/assets_source.hpp"
#include "updater/assets/cache_cleanup.hpp"
#include "updater/assets/file_steps.hpp"
#include "updater/assets/manifest_shards.hpp"
#include "updater/fetch/transfer_pool.hpp"

namespace ov {

namespace {

constexpr std::uint64_t SAVE_EVERY = 500;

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

// What the sync is to download: the files of the work list that are not current, in order.
// A refused path fails the sync before anything is fetched or written, as does a download
// whose part file would land on another file of the manifest.
Result<std::vector<PlannedDownload>> decide_downloads(const AssetCache& cache,
                                                      const Prefetch& wanted) {
    const auto files = cache.manifest.files();
    std::vector<PlannedDownload> downloads;
    std::string target = utf8_of(cache.folder / "");
    const std::size_t folder_length = target.size();
    AssetIndex::OrderedFinder indexed(cache.index);
    std::uint64_t k = 0;
    for (const ManifestFile& file : files) {
        if (!wanted(file)) continue;
        ++k;
        if (is_refused_asset_path(file.path)) return fail(fmt::format("bad key {}", file.path));
        target.resize(folder_length);
        target += file.path;
        if (!is_current(indexed, file, target)) downloads.push_back({k, &file});
    }
    for (const auto& download : downloads)
        if (const auto other = path_on_part_file(files, download.file->path, &ManifestFile::path))
            return fail(fmt::format("bad key {}", *other));
    return downloads;
}

// Before the first replacement: the part files that an earlier sync left are deleted, what
// stands where a download goes is cleared, and the journal names the files to be replaced that
// the saved index names. Part files are looked for only by a sync that downloads, or that finds
// that an earlier one stopped while replacing: a sync that finds every file current walks no
// folder.
Result<void> prepare_downloads(AssetCache& cache, IndexKeeper& keeper,
                               const std::vector<PlannedDownload>& downloads) {
    if (!downloads.empty() || keeper.found_leftovers()) remove_stray_part_files(cache);
    std::vector<std::string_view> paths;
    paths.reserve(downloads.size());
    for (const auto& item : downloads)
        paths.push_back(item.file->path);
    make_room_for_each(cache.folder, cache.manifest, paths);
    return keeper.before_replacing(paths);
}

// Progress: a save and a line "assets: {k}/{n}" at every 500th file of the work list, once
// every file up to it is current or downloaded. The save runs beside the downloads that follow;
// its line is written once it has ended, before the next save begins.
class Progress {
public:
    Progress(IndexKeeper& keeper, const LogSink& log, std::uint64_t total)
        : m_keeper(keeper), m_log(log), m_total(total) {}
    Result<void> done_up_to(std::uint64_t k) {
        for (; m_next <= k; m_next += SAVE_EVERY) {
            if (auto shown = show_saved(true); !shown) return shown;
            if (auto started = m_keeper.start_save(); !started) return started;
            m_saving = m_next;
        }
        return show_saved(false);
    }
    // Writes the line of the save that ran, once it has ended (waiting for it when told to).
    Result<void> show_saved(bool wait) {
        if (m_saving == 0 || (!wait && !m_keeper.save_ended())) return {};
        if (auto saved = m_keeper.wait_save(); !saved) return saved;
        m_log(fmt::format("assets: {}/{}", std::exchange(m_saving, 0), m_total));
        return {};
    }

private:
    IndexKeeper& m_keeper;
    const LogSink& m_log;
    std::uint64_t m_total;
    std::uint64_t m_next = SAVE_EVERY;
    std::uint64_t m_saving = 0;  // the k of the save running, if any
};

Result<SyncReport> run_sync(AssetCache& cache, IndexKeeper& keeper,
                            const UpdateSource& release_source, const Release& release,
                            const LogSink& log, const PoolLimits& limits) {
    auto assets_source = resolve_assets_source(release.assets.base, release_source);
    if (!assets_source) return fail(assets_source.error());

    // One pool for the shards and the files: the files reuse the shards' connections.
    auto transfers = TransferPool::open(*assets_source, limits);
    if (!transfers) return fail(transfers.error());
    SyncReport report;
    auto fetched = load_manifest(cache, **transfers, release.assets);
    if (!fetched) return fail(fetched.error());
    report.shards_fetched = *fetched;
    // Windows holds two keys that differ only in case as one file: such a release is refused on
    // every platform, before it changes anything in the cache.
    if (const auto twins = case_twins(cache.manifest.files(), &ManifestFile::path))
        return fail(fmt::format("bad key {}", twins->second));
    report.removed = drop_stale_assets(cache);
    cache.source = std::move(*assets_source);

    const auto files = cache.manifest.files();
    const Prefetch wanted{release.assets.prefetch};
    report.listed = files.size();
    report.checked = static_cast<std::uint64_t>(std::ranges::count_if(files, wanted));

    // First decide, then replace: the journal must name the replaced files before the first.
    auto downloads = decide_downloads(cache, wanted);
    if (!downloads) return fail(downloads.error());
    if (auto ready = prepare_downloads(cache, keeper, *downloads); !ready)
        return fail(ready.error());

    // Side by side, but each file is moved into place in work-list order: the first error in
    // that order ends the sync, with every later download cancelled or undone.
    Progress progress(keeper, log, report.checked);
    OrderedDownloads ordered(cache.folder, **transfers, *downloads);
    for (const auto& [k, file] : *downloads) {
        if (auto shown = progress.done_up_to(k - 1); !shown) return fail(shown.error());
        auto size = ordered.put_next_in_place();
        if (!size) {
            // As if the save had ended before this download: its failure first, else its line.
            if (auto shown = progress.show_saved(true); !shown) return fail(shown.error());
            return fail(size.error());
        }
        keeper.record(file->path, file->sha256);
        ++report.downloaded;
        report.bytes += *size;
    }
    if (auto shown = progress.done_up_to(report.checked); !shown) return fail(shown.error());
    if (auto shown = progress.show_saved(true); !shown) return fail(shown.error());
    if (auto finished = keeper.finish(); !finished) return fail(finished.error());
    return report;
}

}  // namespace

Result<SyncReport> sync_assets(AssetCache& cache, const UpdateSource& release_source,
                               const Release& release, const LogSink& log,
                               const PoolLimits& limits) {
    IndexKeeper keeper(cache);
    keeper.distrust_leftovers();
    auto report = run_sync(cache, keeper, release_source, release, log, limits);
    // What is true of the index is kept, so that the next run does not fetch it again.
    if (!report) keeper.finish_after_failure();
    return report;
}

}  // namespace ov
