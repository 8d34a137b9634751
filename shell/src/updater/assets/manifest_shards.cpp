#include "updater/assets/manifest_shards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/utf8_path.hpp"
#include "platform/files.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"
#include "updater/fetch/transfer_pool.hpp"
#include "updater/release/shard_reader.hpp"

namespace ov {

namespace {

// The shards whose cache file is missing, fetched side by side before the manifest is read,
// each one's bytes or fetch error kept for its turn. Fetching stops at the first failure: the
// manifest cannot be read past it.
class ShardPrefetch {
public:
    void fetch_missing(TransferPool& transfers, const std::filesystem::path& folder,
                       const AssetsRef& assets);
    // What the fetch of the shard gave, when it was fetched; taken only once.
    std::optional<Result<std::string>> take(std::string_view name) {
        const auto found = m_fetched.find(name);
        if (found == m_fetched.end()) return std::nullopt;
        auto fetched = std::move(found->second);
        m_fetched.erase(found);
        return fetched;
    }

private:
    std::map<std::string, Result<std::string>, std::less<>> m_fetched;
};

void ShardPrefetch::fetch_missing(TransferPool& transfers, const std::filesystem::path& folder,
                                  const AssetsRef& assets) {
    struct Wanted {
        const std::string* name = nullptr;
        const ShardRef* shard = nullptr;
        StringSink sink;
    };
    std::deque<Wanted> wanted;  // its elements stay in place: the transfers write into them
    for (const auto& [name, shard] : assets.shards)
        if (!platform::regular_file_size(
                utf8_of(folder / path_from_utf8(shard_cache_name(name, shard)))))
            wanted.push_back({&name, &shard, {}});
    std::size_t next = 0;
    bool failed = false;
    while (!failed && (next < wanted.size() || transfers.running() > 0)) {
        while (next < wanted.size() && transfers.has_room()) {
            transfers.start(next, wanted[next].shard->path, wanted[next].sink);
            ++next;
        }
        for (auto& ended : transfers.run()) {
            Wanted& shard = wanted[ended.id];
            failed = failed || !ended.outcome;
            m_fetched.emplace(*shard.name, ended.outcome
                                               ? Result<std::string>(std::move(shard.sink.body))
                                               : fail(std::move(ended.outcome).error()));
        }
    }
    transfers.cancel_all();
}

// Puts the shard's bytes into `bytes` (whose memory is reused from shard to shard): its cached
// file when that is intact, else fetched (or taken from the prefetch), checked and cached (when
// the cache file can be written).
// Returns whether the bytes have ShardReader::PADDING bytes of room after them.
Result<bool> shard_bytes(const std::filesystem::path& cache_file, TransferPool& transfers,
                         ShardPrefetch& prefetch, std::string_view name, const ShardRef& shard,
                         std::string& bytes, std::uint64_t& fetched) {
    if (platform::read_whole_file_into(cache_file, bytes, ShardReader::PADDING) &&
        sha256_hex(bytes) == shard.sha256)
        return true;
    auto prefetched = prefetch.take(name);
    auto fetched_bytes = prefetched ? std::move(*prefetched) : fetch_alone(transfers, shard.path);
    if (!fetched_bytes) return fail(fetched_bytes.error());
    if (sha256_hex(*fetched_bytes) != shard.sha256)
        return fail(fmt::format("manifest shard {}: wrong sha256", name));
    // The cache file only spares a later sync the fetch; this one has the checked bytes. A file
    // that is left torn fails its digest check next time and is fetched again.
    (void)write_file(cache_file, *fetched_bytes);
    ++fetched;
    bytes = std::move(*fetched_bytes);
    return false;
}

// Adds a shard's files to the manifest. A file that the index read from its file with the same
// digest views the index file's texts instead of copying them: in a warm cache, every file.
void add_files(Manifest& manifest, std::span<const ManifestFile> files, const AssetIndex& index) {
    AssetIndex::OrderedFinder indexed(index);  // a shard lists its paths in order
    bool viewing = false;
    for (const ManifestFile& file : files) {
        const auto* entry = indexed.find(file.path);
        if (entry != nullptr && entry->digest == file.sha256 && index.in_file_text(entry->path) &&
            index.in_file_text(entry->digest)) {
            manifest.add_viewing(entry->path, file.size, entry->digest);
            viewing = true;
        } else {
            manifest.add(file.path, file.size, file.sha256);
        }
    }
    if (viewing) manifest.share(index.file_text());
}

bool is_hex_digest(std::string_view digest) {
    return std::ranges::all_of(
        digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The release's shard names and digests form file names in the shard folder: each must stay a
// plain name there. Checked before any of them is used.
Result<void> check_shard_names(const AssetsRef& assets) {
    for (const auto& [name, shard] : assets.shards) {
        if (is_refused_shard_name(name))
            return fail(fmt::format("manifest shard {}: bad name", name));
        if (!is_hex_digest(shard.sha256))
            return fail(fmt::format("manifest shard {}: bad sha256", name));
    }
    return {};
}

// Deletes every entry of the shard folder that is not one of the expected file names; only a
// failure to open the folder is an error. A failure while listing it ends the deletions without
// one: the entries not reached take room only, and the next sync deletes them.
Result<void> clear_stale_shards(const std::filesystem::path& folder,
                                const std::set<std::string, std::less<>>& keep) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return fail(Error(ec.message()).with_context(fmt::format("list {}", utf8_of(folder))));
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const auto& path = entries->path();
        if (keep.contains(utf8_of(path.filename()))) continue;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return {};
}

}  // namespace

std::string shard_cache_name(std::string_view name, const ShardRef& shard) {
    return fmt::format("{}.{}.json", name, std::string_view(shard.sha256).substr(0, 16));
}

Result<std::uint64_t> load_manifest(AssetCache& cache, TransferPool& transfers,
                                    const AssetsRef& assets) {
    if (auto checked = check_shard_names(assets); !checked) return fail(checked.error());
    const auto folder = cache.folder / SHARD_FOLDER;
    if (auto created = create_folders(folder); !created) return fail(created.error());
    cache.manifest.clear();
    ShardPrefetch prefetch;
    prefetch.fetch_missing(transfers, folder, assets);
    std::uint64_t fetched = 0;
    std::set<std::string, std::less<>> cache_names;
    ShardReader reader;
    std::string bytes;
    for (const auto& [name, shard] : assets.shards) {
        const auto& cache_name = *cache_names.insert(shard_cache_name(name, shard)).first;
        auto padded = shard_bytes(folder / path_from_utf8(cache_name), transfers, prefetch, name,
                                  shard, bytes, fetched);
        if (!padded) return fail(padded.error());
        auto files = reader.read(bytes, *padded);
        if (!files) return fail(files.error());
        if (cache.manifest.size() == 0) {
            // Most releases spread their files evenly over the shards. Room that stays unused
            // costs address space only, so the guess is generous, but bounded.
            constexpr std::size_t MOST_RESERVED = std::size_t{1} << 22;
            cache.manifest.reserve(
                std::min(files->size() * assets.shards.size() * 2, MOST_RESERVED));
        }
        add_files(cache.manifest, *files, cache.index);
    }
    cache.manifest.seal();
    if (auto cleared = clear_stale_shards(folder, cache_names); !cleared)
        return fail(cleared.error());
    return fetched;
}

}  // namespace ov
