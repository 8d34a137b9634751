#include "updater/assets/asset_cache.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"

namespace ov {

namespace {

bool may_exist(const std::filesystem::path& file) {
    std::error_code ec;
    const bool found = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    return found || (ec && ec != std::errc::no_such_file_or_directory);
}

// The paths of the journal in the folder; nullopt when there is no journal (or it cannot be
// read).
std::optional<std::vector<std::string>> read_journal(const std::filesystem::path& cache_folder) {
    std::string text;
    if (!platform::read_whole_file_into(cache_folder / SYNC_JOURNAL_FILE, text))
        return std::nullopt;
    std::vector<std::string> paths;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        paths.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return paths;
}

// Writes the journal and makes it and its name durable.
Result<void> write_journal(const std::filesystem::path& cache_folder,
                           std::span<const std::string_view> paths) {
    std::string text;
    for (const auto path : paths) {
        text += path;
        text += '\0';
    }
    if (auto written = write_durable_file(cache_folder / SYNC_JOURNAL_FILE, text); !written)
        return written;
    return sync_folder(cache_folder);
}

// Removes the journal; true when none is left. A journal that stays is no error: it only has
// the next sync drop its paths from the index and fetch them again.
bool remove_journal(const std::filesystem::path& cache_folder) {
    std::error_code ec;
    std::filesystem::remove(cache_folder / SYNC_JOURNAL_FILE, ec);
    return !ec;
}

}  // namespace

AssetCache open_asset_cache(const std::filesystem::path& data_dir) {
    AssetCache cache;
    cache.folder = data_dir / "assets";
    if (auto index = AssetIndex::read(cache.folder / INDEX_FILE)) {
        cache.index = std::move(*index);
        cache.saved_version = cache.index.version();
    }
    return cache;
}

Result<void> save_index(AssetCache& cache) {
    std::string buffer;
    return save_index(cache, buffer);
}

Result<void> save_index(AssetCache& cache, std::string& buffer) {
    if (auto created = create_folders(cache.folder); !created) return created;
    const auto temp = cache.folder / INDEX_TEMP_FILE;
    buffer.clear();
    cache.index.write_json(buffer);
    // The new text is on the disk before its name replaces the old index, and the new name
    // before anyone relies on it: a crash leaves the old index or the new one, never a torn one.
    if (auto written = write_durable_file(temp, buffer); !written) return written;
    if (auto moved = rename_over(temp, cache.folder / INDEX_FILE); !moved) return moved;
    if (auto synced = sync_folder(cache.folder); !synced) return synced;
    cache.saved_version = cache.index.version();
    return {};
}

void IndexKeeper::distrust_leftovers() {
    auto named = read_journal(m_cache.folder);
    if (!named && !may_exist(m_cache.folder / SYNC_JOURNAL_FILE)) return;
    m_journal = true;
    m_found_journal = true;
    if (named) std::ranges::sort(*named);
    // A journal that cannot be read could name any path.
    m_cache.index.erase_if(
        [&](std::string_view path) { return !named || std::ranges::binary_search(*named, path); });
}

Result<void> IndexKeeper::before_replacing(std::span<const std::string_view> paths) {
    if (paths.empty()) return {};
    // The saved index may differ from the one in memory (entries dropped or not read): make
    // them the same, so that what the saved index names is what the journal must cover.
    if (!m_cache.index_saved() && may_exist(m_cache.folder / INDEX_FILE)) {
        if (auto saved = save(); !saved) return saved;
    }
    std::vector<std::string_view> named;
    AssetIndex::OrderedFinder indexed(m_cache.index);
    for (const auto path : paths)
        if (indexed.find(path) != nullptr) named.push_back(path);
    // A journal left by an earlier sync is out of date now: the saved index names none of its
    // paths any more.
    if (named.empty()) {
        if (m_journal) m_journal = !remove_journal(m_cache.folder);
        return {};
    }
    m_journal = true;
    return write_journal(m_cache.folder, named);
}

void IndexKeeper::record(std::string_view path, std::string_view digest) {
    m_cache.index.set(path, digest);
    m_unflushed = true;
}

Result<void> IndexKeeper::save() {
    if (m_cache.index_saved()) return {};
    if (m_unflushed) {
        if (auto flushed = sync_file_system(m_cache.folder); !flushed) return flushed;
        m_unflushed = false;
    }
    return save_index(m_cache, m_buffer);
}

Result<void> IndexKeeper::finish() {
    if (auto saved = save(); !saved) return saved;
    if (m_journal) m_journal = !remove_journal(m_cache.folder);
    return {};
}

void IndexKeeper::finish_after_failure() {
    // An index that is empty and not saved recorded no replaced file: either none was read (a
    // save would only create files), or every entry read was dropped, as stale or journaled.
    // The saved index then stays true without a save: a stale file was deleted or left as it
    // was, never replaced, and the journal, which is kept, still names the journaled paths.
    if (m_cache.index.empty() && !m_cache.index_saved()) return;
    (void)finish();
}

}  // namespace ov
