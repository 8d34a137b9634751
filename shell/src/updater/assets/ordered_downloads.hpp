#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "core/error.hpp"
#include "updater/assets/asset_download.hpp"
#include "updater/assets/manifest.hpp"
#include "updater/fetch/transfer_pool.hpp"

namespace ov {

// A file of the work list that the sync downloads.
struct PlannedDownload {
    std::uint64_t item = 0;  // its place in the work list, from 1
    const ManifestFile* file = nullptr;
};

// Downloads the planned files side by side through the transfers, and hands them over one at
// a time in plan order, so that everything that follows a download happens in the same order
// as if the files were fetched one after another. Two files sharing a part file are never in
// flight together. Files that have ended wait as part files until their turn. Destroying it
// cancels the transfers still running and removes every part file not moved into place.
class OrderedDownloads {
public:
    OrderedDownloads(const std::filesystem::path& folder, TransferPool& transfers,
                     std::span<const PlannedDownload> plan);
    ~OrderedDownloads();
    OrderedDownloads(const OrderedDownloads&) = delete;
    OrderedDownloads& operator=(const OrderedDownloads&) = delete;

    // Waits for the next file of the plan and moves it over its target; returns its size, or
    // the error of that file. The plan must have a next file.
    Result<std::uint64_t> put_next_in_place();

private:
    struct Slot {
        Slot(const ManifestFile& file, const std::filesystem::path& folder,
             std::filesystem::path target)
            : download(file, folder, std::move(target)) {}
        AssetDownload download;
        std::optional<Result<std::uint64_t>> ended;
    };

    void start_more();
    void take_ends();

    std::filesystem::path m_cache_folder;
    std::string m_folder;  // the cache folder with a trailing separator
    TransferPool& m_transfers;
    std::span<const PlannedDownload> m_plan;
    std::size_t m_next_start = 0;
    std::size_t m_next_done = 0;              // the plan's next file to hand over
    std::deque<Slot> m_window;                // the files from m_next_done up to m_next_start
    std::set<std::filesystem::path> m_parts;  // the part files of the window
    bool m_failed = false;  // a file of the window has failed: nothing more starts
};

}  // namespace ov
