#include "updater/assets/asset_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "platform/files.hpp"
#include "updater/assets/asset_manifest.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/assets_source.hpp"
#include "updater/assets/file_steps.hpp"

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

// Fetches one asset, checks its digest and moves it into place through its part file.
Result<std::uint64_t> download(AssetCache& cache, const ManifestFile& file,
                               const std::filesystem::path& target) {
    auto bytes = fetch(*cache.source, file.path);
    if (!bytes) return fail(bytes.error());
    if (sha256_hex(*bytes) != file.sha256)
        return fail(fmt::format("{}: wrong sha256 from the server", file.path));
    if (auto created = create_folders(target.parent_path()); !created) return fail(created.error());
    const auto part = part_file_for(target);
    if (auto written = write_file(part, *bytes); !written) return fail(written.error());
    if (auto moved = rename_over(part, target); !moved) return fail(moved.error());
    cache.index.set(file.path, file.sha256);
    cache.index_saved = false;
    return bytes->size();
}

// Saving an index that the file already holds would only rewrite the same bytes.
Result<void> save_changed_index(AssetCache& cache, std::string& buffer) {
    if (cache.index_saved) return {};
    return save_index(cache, buffer);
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

    const auto files = cache.manifest.files();
    const Prefetch wanted{release.assets.prefetch};
    report.listed = files.size();
    report.checked = static_cast<std::uint64_t>(std::ranges::count_if(files, wanted));

    std::string index_text;  // one buffer for every save
    std::string target = (cache.folder / "").string();
    const std::size_t folder_length = target.size();
    AssetIndex::OrderedFinder indexed(cache.index);
    std::uint64_t k = 0;
    for (const ManifestFile& file : files) {
        if (!wanted(file)) continue;
        ++k;
        if (is_refused_asset_path(file.path)) return fail(fmt::format("bad key {}", file.path));
        target.resize(folder_length);
        target += file.path;
        if (!is_current(indexed, file, target)) {
            auto size = download(cache, file, target);
            if (!size) return fail(size.error());
            ++report.downloaded;
            report.bytes += *size;
        }
        if (k % SAVE_EVERY == 0) {
            if (auto saved = save_changed_index(cache, index_text); !saved)
                return fail(saved.error());
            log(fmt::format("assets: {}/{}", k, report.checked));
        }
    }
    if (auto saved = save_changed_index(cache, index_text); !saved) return fail(saved.error());
    return report;
}

}  // namespace ov
