#include "updater/assets/index_keeper.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"
#include "updater/assets/sync_journal.hpp"

namespace ov {

namespace {

bool may_exist(const std::filesystem::path& file) {
    std::error_code ec;
    const bool found = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    return found || (ec && ec != std::errc::no_such_file_or_directory);
}

}  // namespace

void IndexKeeper::distrust_leftovers() {
    auto named = read_sync_journal(m_cache.folder);
    if (!named && !may_exist(m_cache.folder / SYNC_JOURNAL_FILE)) return;
    m_journal = true;
    m_found_journal = true;
    if (named) std::ranges::sort(*named);
    // A journal that cannot be read could name any path.
    const auto dropped = m_cache.index.erase_if(
        [&](std::string_view path) { return !named || std::ranges::binary_search(*named, path); });
    if (dropped > 0) m_cache.index_saved = false;
}

Result<void> IndexKeeper::before_replacing(std::span<const std::string_view> paths) {
    if (paths.empty()) return {};
    // The saved index may differ from the one in memory (entries dropped or not read): make
    // them the same, so that what the saved index names is what the journal must cover.
    if (!m_cache.index_saved && may_exist(m_cache.folder / INDEX_FILE)) {
        if (auto saved = save(); !saved) return saved;
    }
    std::vector<std::string_view> named;
    AssetIndex::OrderedFinder indexed(m_cache.index);
    for (const auto path : paths)
        if (indexed.find(path) != nullptr) named.push_back(path);
    // A journal left by an earlier sync is out of date now: the saved index names none of its
    // paths any more.
    if (named.empty()) {
        if (m_journal) m_journal = !remove_sync_journal(m_cache.folder);
        return {};
    }
    m_journal = true;
    return write_sync_journal(m_cache.folder, named);
}

Result<void> IndexKeeper::save() {
    if (m_cache.index_saved) return {};
    if (m_unflushed) {
        if (auto flushed = sync_file_system(m_cache.folder); !flushed) return flushed;
        m_unflushed = false;
    }
    return save_index(m_cache, m_buffer);
}

Result<void> IndexKeeper::finish() {
    if (auto saved = save(); !saved) return saved;
    if (m_journal) m_journal = !remove_sync_journal(m_cache.folder);
    return {};
}

void IndexKeeper::finish_after_failure() {
    // An index that is empty and not saved was neither read nor changed (only an index that
    // had entries can lose them): writing it would only create files.
    if (m_cache.index.empty() && !m_cache.index_saved) return;
    (void)finish();
}

}  // namespace ov
