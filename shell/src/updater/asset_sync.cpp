#include "updater/asset_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "updater/asset_manifest.hpp"
#include "updater/asset_path.hpp"
#include "updater/assets_source.hpp"
#include "updater/file_steps.hpp"

namespace ov {

namespace {

constexpr std::uint64_t SAVE_EVERY = 500;

using ManifestItem = std::map<std::string, ManifestFile>::value_type;

// Drops every index entry the manifest does not list, deleting its file unless the path is
// refused. Returns how many entries were dropped.
std::uint64_t drop_stale_assets(AssetCache& cache) {
    std::uint64_t removed = 0;
    for (auto it = cache.index.begin(); it != cache.index.end();) {
        if (cache.manifest.contains(it->first)) {
            ++it;
            continue;
        }
        if (!is_refused_asset_path(it->first)) {
            std::error_code ignored;
            std::filesystem::remove(cache.folder / it->first, ignored);
        }
        it = cache.index.erase(it);
        ++removed;
    }
    if (removed > 0) cache.index_saved = false;
    return removed;
}

std::vector<const ManifestItem*> work_list(const AssetCache& cache,
                                           const std::vector<std::string>& prefetch) {
    std::vector<const ManifestItem*> work;
    if (prefetch.empty()) return work;
    for (const auto& item : cache.manifest) {
        const bool wanted = std::ranges::any_of(
            prefetch, [&](const std::string& prefix) { return item.first.starts_with(prefix); });
        if (wanted) work.push_back(&item);
    }
    return work;
}

// True when the index holds the file's digest and the file on disk has its size: one
// metadata read, no hashing.
bool is_current(const AssetCache& cache, const std::string& path, const ManifestFile& file,
                const std::filesystem::path& target) {
    const auto indexed = cache.index.find(path);
    if (indexed == cache.index.end() || indexed->second != file.sha256) return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(target, ec);
    return !ec && size == file.size;
}

// Fetches one asset, checks its digest and moves it into place through its part file.
Result<std::uint64_t> download(AssetCache& cache, const std::string& path, const ManifestFile& file,
                               const std::filesystem::path& target) {
    auto bytes = fetch(*cache.source, path);
    if (!bytes) return fail(bytes.error());
    if (sha256_hex(*bytes) != file.sha256)
        return fail(fmt::format("{}: wrong sha256 from the server", path));
    if (auto created = create_folders(target.parent_path()); !created) return fail(created.error());
    const auto part = part_file_for(target);
    if (auto written = write_file(part, *bytes); !written) return fail(written.error());
    if (auto moved = rename_over(part, target); !moved) return fail(moved.error());
    cache.index.insert_or_assign(path, file.sha256);
    cache.index_saved = false;
    return bytes->size();
}

// Saving an index that the file already holds would only rewrite the same bytes.
Result<void> save_changed_index(AssetCache& cache) {
    if (cache.index_saved) return {};
    return save_index(cache);
}

}  // namespace

Result<SyncReport> sync_assets(AssetCache& cache, const UpdateSource& release_source,
                               const Release& release, const LogSink& log) {
    auto assets_source = resolve_assets_source(release.assets.base, release_source);
    if (!assets_source) return fail(assets_source.error());

    SyncReport report;
    auto fetched = load_manifest(cache, *assets_source, release.assets);
    if (!fetched) return fail(fetched.error());
    report.shards_fetched = *fetched;
    report.removed = drop_stale_assets(cache);
    cache.source = std::move(*assets_source);

    const auto work = work_list(cache, release.assets.prefetch);
    report.listed = cache.manifest.size();
    report.checked = work.size();
    for (std::uint64_t k = 1; k <= work.size(); ++k) {
        const auto& [path, file] = *work[k - 1];
        if (is_refused_asset_path(path)) return fail(fmt::format("bad key {}", path));
        const auto target = cache.folder / path;
        if (!is_current(cache, path, file, target)) {
            auto size = download(cache, path, file, target);
            if (!size) return fail(size.error());
            ++report.downloaded;
            report.bytes += *size;
        }
        if (k % SAVE_EVERY == 0) {
            if (auto saved = save_changed_index(cache); !saved) return fail(saved.error());
            log(fmt::format("assets: {}/{}", k, work.size()));
        }
    }
    if (auto saved = save_changed_index(cache); !saved) return fail(saved.error());
    return report;
}

}  // namespace ov
