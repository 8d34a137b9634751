#include "updater/assets/asset_downloads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "core/utf8_path.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/cache_cleanup.hpp"
#include "updater/assets/file_steps.hpp"

namespace ov {

namespace {

// The most files started ahead of the one awaited: enough to keep every stream of an HTTP/2
// connection busy behind a slow file, few enough that a failure wastes little.
constexpr std::size_t MOST_AHEAD = 1024;

}  // namespace

AssetDownload::AssetDownload(const ManifestFile& file, const std::filesystem::path& cache_folder,
                             std::filesystem::path target)
    : m_file(file),
      m_cache_folder(cache_folder),
      m_target(std::move(target)),
      m_part(part_file_for(m_target)) {}

// Nothing is written through a link below the cache folder: a link the player made where a
// folder or the part file goes (make_room_for_each removes those) fails the download instead.
void AssetDownload::open_part() {
    if (m_part_created || !m_file_steps) return;
    auto folder =
        platform::create_folders_below(m_cache_folder, path_from_utf8(m_file.path).parent_path());
    if (!folder) {
        m_file_steps = fail(create_folder_error(std::move(folder).error(), m_target.parent_path()));
        return;
    }
    // The folders it created are the innermost ones.
    const auto folders = folders_of(m_file.path);
    const auto new_ones = static_cast<std::ptrdiff_t>(std::min(folder->created(), folders.size()));
    m_created_folders.assign(folders.end() - new_ones, folders.end());
    // In the folder just reached: the path is not walked again.
    auto output = folder->create_file(m_part.filename());
    if (!output) {
        m_file_steps = fail(write_error(std::move(output).error(), m_part));
        return;
    }
    m_output = std::move(*output);
    m_part_created = true;
}

bool AssetDownload::take(std::string_view bytes) {
    m_received += bytes.size();
    if (m_received > m_file.size) {
        // Its digest cannot match any more: no reason to take the rest.
        m_too_long = true;
        return false;
    }
    m_hasher.update(bytes);
    open_part();
    if (m_output && m_file_steps) {
        if (auto written = m_output->write(bytes); !written)
            m_file_steps = fail(write_error(std::move(written).error(), m_part));
    }
    return true;
}

Result<std::uint64_t> AssetDownload::finish(const TransferEnd& end) {
    Result<void> result;
    if (!end.outcome && !(end.stopped_by_sink && m_too_long)) {
        result = fail(end.outcome.error());
    } else if (m_too_long || m_hasher.finish_hex() != m_file.sha256) {
        result = fail(fmt::format("{}: wrong sha256 from the server", m_file.path));
    } else {
        open_part();  // an empty file has had no bytes to create it
        if (m_output) {
            auto closed = m_output->close();
            m_output.reset();
            if (!closed && m_file_steps)
                m_file_steps = fail(write_error(std::move(closed).error(), m_part));
        }
        result = m_file_steps;
    }
    if (!result) {
        remove_part();
        return fail(std::move(result).error());
    }
    return m_received;
}

Result<void> AssetDownload::put_in_place() {
    if (auto moved = rename_over(m_part, m_target); !moved) return moved;
    m_part_created = false;
    m_created_folders.clear();
    return {};
}

std::vector<std::string_view> AssetDownload::discard() {
    remove_part();
    return std::exchange(m_created_folders, {});
}

void AssetDownload::remove_part() {
    m_output.reset();
    if (!m_part_created) return;
    std::error_code ignored;
    std::filesystem::remove(m_part, ignored);
    m_part_created = false;
}

OrderedDownloads::OrderedDownloads(const std::filesystem::path& folder, TransferPool& transfers,
                                   std::span<const PlannedDownload> plan)
    : m_cache_folder(folder),
      m_folder(utf8_of(folder / "")),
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
        auto& slot = m_window.emplace_back(file, m_cache_folder,
                                           path_from_utf8(m_folder + std::string(file.path)));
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
