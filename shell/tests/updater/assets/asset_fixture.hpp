#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/utf8_path.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/release/release.hpp"

namespace ov::test {

// A temporary folder in memory (/dev/shm) where the system has one, else a TempDir. The sync
// flushes what it writes to the disk; on a busy disk, deleting thousands of flushed files takes
// seconds.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

private:
    std::optional<TempDir> m_fallback;
    std::filesystem::path m_path;
};

// A channel folder standing in for the assets server, a data folder, and the release that names
// the channel's shards. Shard files lie under "shards/" of the channel, asset files at their
// paths.
class AssetChannel {
public:
    AssetChannel();

    const std::filesystem::path& server() const { return m_server; }
    const std::filesystem::path& data() const { return m_data; }
    std::filesystem::path cached(const std::string& path) const {
        return m_data / "assets" / path_from_utf8(path);
    }

    // Writes an asset file into the channel (not into any shard).
    void put_file(const std::string& path, const std::string& content) const;
    // Writes a shard listing the files (with their true sizes and digests) and names it in the
    // release; the files themselves are written too.
    void put_shard(const std::string& name, const std::map<std::string, std::string>& files);
    // A shard listing entries as given: [path, size, sha256].
    void put_shard_entries(const std::string& name, const std::vector<ShardEntry>& entries);

    Release release;
    std::vector<std::string> log_lines;

    // Opens the cache in the data folder and syncs it against the release from the channel.
    Result<SyncReport> sync();
    Result<SyncReport> sync(AssetCache& cache);
    AssetCache open() const { return open_asset_cache(m_data); }

private:
    ScratchDir m_dir;
    std::filesystem::path m_server;
    std::filesystem::path m_data;
};

// The index file of the cache as a map (empty when missing or invalid).
std::map<std::string, std::string> read_index_file(const std::filesystem::path& data);

void write_index_file(const std::filesystem::path& data,
                      const std::map<std::string, std::string>& index);

// The entries of an index, checking that it visits them in byte order of the paths.
std::map<std::string, std::string> index_entries(const AssetIndex& index);
// An index holding the entries.
AssetIndex index_of(const std::map<std::string, std::string>& entries);

}  // namespace ov::test
