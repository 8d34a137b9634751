#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "updater/assets/asset_index.hpp"
#include "updater/assets/manifest.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

// The game's asset cache: the folder "assets" of the data folder. Besides the asset files it
// holds ".index.json" (the index), ".manifest/" (the manifest shards as fetched) and, while a
// sync replaces files the saved index names, ".sync-journal".
struct AssetCache {
    std::filesystem::path folder;
    std::optional<UpdateSource> source;  // where asset files come from; set by a sync
    AssetIndex index;                    // mirror of the index file
    Manifest manifest;                   // the current release's files, rebuilt by each sync
    // The version of `index` that ".index.json" holds (0: none known).
    std::uint64_t saved_version = 0;

    // True while ".index.json" holds exactly `index`; the sync then skips rewriting it.
    bool index_saved() const { return saved_version == index.version(); }
};

// Reads the index of the cache in data_dir/assets; a missing, unreadable or invalid index file
// gives an empty index. Never fails, writes nothing, creates no folder.
AssetCache open_asset_cache(const std::filesystem::path& data_dir);

// Writes the index to ".index.json.tmp", flushes it to the disk, renames it over ".index.json"
// and flushes the folder, creating the cache folder first. A failure leaves the previous index
// file intact.
Result<void> save_index(AssetCache& cache);

// Keeps the saved index true through one sync: whatever the instant at which the sync stops (an
// error, a kill, a power cut), ".index.json" never names for a path a digest other than that
// of the bytes on disk, unless the sync journal names that path too.
//  - Files downloaded since the last save are flushed to the disk before a save vouches for them.
//  - Before the first file is replaced, the saved index is made the index in memory, and the
//    paths about to be replaced that it names are journaled.
//  - The journal goes after a save that is true for all of them; a journal found at the start
//    of a sync drops the paths it names from the index.
// The journal, ".sync-journal" in the cache folder, holds those paths, each followed by a NUL
// (which no asset path holds). A journal cut short gives its last path cut short too, which
// names no asset or one more than needed.
class IndexKeeper {
public:
    explicit IndexKeeper(AssetCache& cache);
    ~IndexKeeper();  // waits for a save still running
    IndexKeeper(const IndexKeeper&) = delete;
    IndexKeeper& operator=(const IndexKeeper&) = delete;

    // Drops from the index every path named by a journal that an earlier sync left.
    void distrust_leftovers();
    // Whether distrust_leftovers found a journal: an earlier sync stopped while replacing.
    bool found_leftovers() const { return m_found_journal; }
    // Called once, with the paths (in byte order) that the sync is about to replace.
    Result<void> before_replacing(std::span<const std::string_view> paths);
    // After the file at path was moved into place with the bytes of digest.
    void record(std::string_view path, std::string_view digest);
    // Saves the index when it changed since the last save (after a save still running).
    Result<void> save();
    // The same on a thread of its own, so that the downloads go on during the flush: saves the
    // index as it is now, once the save started before has ended (whose failure it returns).
    Result<void> start_save();
    // Whether the save that start_save began has ended (or none was begun).
    bool save_ended() const;
    // Waits for the save that start_save began; its failure.
    Result<void> wait_save();
    // At the end of a sync: saves, then removes the journal.
    Result<void> finish();
    // At the end of a failed sync: the same, and a failure is ignored (the sync's own error is
    // the one that counts).
    void finish_after_failure();

private:
    struct SaveJob;
    AssetCache& m_cache;
    std::unique_ptr<SaveJob> m_job;  // the save running beside the downloads
    std::string m_buffer;            // one buffer for every save
    bool m_unflushed = false;        // files replaced since the last flush
    bool m_journal = false;          // a journal may be on disk
    bool m_found_journal = false;
};

}  // namespace ov
