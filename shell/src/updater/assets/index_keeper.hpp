#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "updater/assets/asset_cache.hpp"

namespace ov {

// Keeps the saved index true through one sync: whatever the instant at which the sync stops (an
// error, a kill, a power cut), ".index.json" never names for a path a digest other than that
// of the bytes on disk, unless the sync journal names that path too.
//  - Files downloaded since the last save are flushed to the disk before a save vouches for them.
//  - Before the first file is replaced, the saved index is made the index in memory, and the
//    paths about to be replaced that it names are journaled.
//  - The journal goes after a save that is true for all of them; a journal found at the start
//    of a sync drops the paths it names from the index.
class IndexKeeper {
public:
    explicit IndexKeeper(AssetCache& cache) : m_cache(cache) {}

    // Drops from the index every path named by a journal that an earlier sync left.
    void distrust_leftovers();
    // Whether distrust_leftovers found a journal: an earlier sync stopped while replacing.
    bool found_leftovers() const { return m_found_journal; }
    // Called once, with the paths (in byte order) that the sync is about to replace.
    Result<void> before_replacing(std::span<const std::string_view> paths);
    // After a file was moved into place and its index entry set.
    void replaced() { m_unflushed = true; }
    // Saves the index when it changed since the last save.
    Result<void> save();
    // At the end of a sync: saves, then removes the journal.
    Result<void> finish();
    // At the end of a failed sync: the same, and a failure is ignored (the sync's own error is
    // the one that counts).
    void finish_after_failure();

private:
    AssetCache& m_cache;
    std::string m_buffer;      // one buffer for every save
    bool m_unflushed = false;  // files replaced since the last flush
    bool m_journal = false;    // a journal may be on disk
    bool m_found_journal = false;
};

}  // namespace ov
