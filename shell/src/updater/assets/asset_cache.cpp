#include "updater/assets/asset_cache.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"

namespace ov {

namespace {

// Found, or not known to be missing; a link counts as found.
bool may_exist(const std::filesystem::path& file) {
    return platform::entry_type(file) != std::filesystem::file_type::not_found;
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

// Where the index goes, formed before a save so that a save on a thread of its own allocates
// nothing unless it fails.
struct IndexFiles {
    explicit IndexFiles(const std::filesystem::path& cache_folder)
        : folder(cache_folder), temp(folder / INDEX_TEMP_FILE), index(folder / INDEX_FILE) {}
    std::filesystem::path folder;
    std::filesystem::path temp;
    std::filesystem::path index;
};

// Makes text the index file, creating the folder first. The new text is on the disk before its
// name replaces the old index, and the new name before anyone relies on it: a crash leaves the
// old index or the new one, never a torn one.
Result<void> write_index_file(const IndexFiles& files, std::string_view text) {
    if (auto created = create_folders(files.folder); !created) return created;
    if (auto written = write_durable_file(files.temp, text); !written) return written;
    if (auto moved = rename_over(files.temp, files.index); !moved) return moved;
    return sync_folder(files.folder);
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
    std::string text;
    cache.index.write_json(text);
    if (auto written = write_index_file(IndexFiles(cache.folder), text); !written) return written;
    cache.saved_version = cache.index.version();
    return {};
}

// A save of the index as it was when the save began, on a thread of its own.
struct IndexKeeper::SaveJob {
    std::uint64_t version = 0;
    std::string text;
    Result<void> result;
    std::atomic<bool> ended = false;
    std::jthread thread;  // last: it starts once the rest is in place
};

IndexKeeper::IndexKeeper(AssetCache& cache) : m_cache(cache) {}

IndexKeeper::~IndexKeeper() {
    (void)wait_save();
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

// One way to save: begun on the save's own thread, and waited for.
Result<void> IndexKeeper::save() {
    if (auto started = start_save(); !started) return started;
    return wait_save();
}

Result<void> IndexKeeper::start_save() {
    if (auto ended = wait_save(); !ended) return ended;
    if (m_cache.index_saved()) return {};
    auto job = std::make_unique<SaveJob>();
    job->version = m_cache.index.version();
    m_buffer.clear();
    m_cache.index.write_json(m_buffer);
    job->text = std::move(m_buffer);
    // The files recorded so far were renamed into place before this flush begins, so it
    // covers every file the text names.
    const bool flush = std::exchange(m_unflushed, false);
    job->thread = std::jthread([job = job.get(), files = IndexFiles(m_cache.folder), flush] {
        job->result = flush ? sync_file_system(files.folder) : Result<void>{};
        if (job->result) job->result = write_index_file(files, job->text);
        job->ended.store(true, std::memory_order_release);
    });
    m_job = std::move(job);
    return {};
}

bool IndexKeeper::save_ended() const {
    return !m_job || m_job->ended.load(std::memory_order_acquire);
}

Result<void> IndexKeeper::wait_save() {
    if (!m_job) return {};
    m_job->thread.join();
    const auto job = std::move(m_job);
    m_buffer = std::move(job->text);
    if (!job->result) {
        // What the failed save was to flush is flushed by the next one.
        m_unflushed = true;
        return job->result;
    }
    m_cache.saved_version = job->version;
    return {};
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
