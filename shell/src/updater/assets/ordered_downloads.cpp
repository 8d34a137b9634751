#include "updater/assets/ordered_downloads.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "updater/assets/cache_cleanup.hpp"

namespace ov {

namespace {

// The most files started ahead of the one awaited: enough to keep every stream of an HTTP/2
// connection busy behind a slow file, few enough that a failure wastes little.
constexpr std::size_t MOST_AHEAD = 1024;

}  // namespace

OrderedDownloads::OrderedDownloads(const std::filesystem::path& folder, TransferPool& transfers,
                                   std::span<const PlannedDownload> plan)
    : m_cache_folder(folder),
      m_folder((folder / "").string()),
      m_transfers(transfers),
      m_plan(plan) {}

OrderedDownloads::~OrderedDownloads() {
    m_transfers.cancel_all();
    // Every part file goes first: a folder that one download created may hold another's.
    std::vector<std::string_view> created;
    for (auto& slot : m_window)
        std::ranges::move(slot.download.discard(), std::back_inserter(created));
    // Then the folders; one that placed files fill stays.
    remove_empty_folders(m_cache_folder, std::move(created));
}

Result<std::uint64_t> OrderedDownloads::put_next_in_place() {
    for (;;) {
        start_more();
        if (!m_window.empty() && m_window.front().ended) break;
        if (m_transfers.running() == 0 && m_window.empty())
            return fail("the download of the next file never started");
        take_ends();
    }
    Slot& slot = m_window.front();
    auto size = std::move(*slot.ended);
    if (size) {
        if (auto placed = slot.download.put_in_place(); !placed) size = fail(placed.error());
    }
    if (!size) return size;  // the slot stays: the destructor cleans up after it
    m_parts.erase(slot.download.part());
    m_window.pop_front();
    ++m_next_done;
    return size;
}

void OrderedDownloads::start_more() {
    while (!m_failed && m_next_start < m_plan.size() && m_transfers.has_room() &&
           m_next_start - m_next_done < MOST_AHEAD) {
        const ManifestFile& file = *m_plan[m_next_start].file;
        auto& slot = m_window.emplace_back(file, m_cache_folder, m_folder + std::string(file.path));
        // A file whose part file is in use waits until the one using it is in place.
        if (!m_parts.insert(slot.download.part()).second) {
            m_window.pop_back();
            return;
        }
        m_transfers.start(m_next_start, file.path, slot.download);
        ++m_next_start;
    }
}

void OrderedDownloads::take_ends() {
    for (auto& end : m_transfers.run()) {
        Slot& slot = m_window[end.id - m_next_done];
        slot.ended = slot.download.finish(end);
        if (!*slot.ended) m_failed = true;
    }
}

}  // namespace ov
