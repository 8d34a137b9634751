#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ov {

// The sync journal, ".sync-journal" in the cache folder: the asset paths a sync is about to
// replace while the saved index still names a digest for them, each followed by a NUL (which no
// asset path holds). It is durable before the first of them is replaced and removed after a
// save of the index that is true for all of them, so a journal that is found names every path
// whose saved digest may not be that of the bytes on disk.

// The paths of the journal in the folder; nullopt when there is no journal (or it cannot be
// read). A journal cut short gives its last path cut short too, which names no asset or one
// more than needed.
std::optional<std::vector<std::string>> read_sync_journal(
    const std::filesystem::path& cache_folder);

// Writes the journal and makes it and its name durable.
Result<void> write_sync_journal(const std::filesystem::path& cache_folder,
                                std::span<const std::string_view> paths);

// Removes the journal; true when none is left.
bool remove_sync_journal(const std::filesystem::path& cache_folder);

}  // namespace ov
