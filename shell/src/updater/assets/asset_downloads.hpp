#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/output_file.hpp"
#include "updater/assets/manifest.hpp"
#include "updater/fetch/sha256_hasher.hpp"
#include "updater/fetch/transfer_pool.hpp"

namespace ov {

// One asset file on its way into the cache: its bytes go to its part file as they arrive, with
// their digest computed along the way; a file larger than the manifest says is refused at once.
// Its folders and part file are created with the first bytes (or at the end, for an empty
// file). The part file is moved over the target only when the caller says so.
class AssetDownload final : public TransferSink {
public:
    // The target is the file's path below the cache folder.
    AssetDownload(const ManifestFile& file, const std::filesystem::path& cache_folder,
                  std::filesystem::path target);

    bool take(std::string_view bytes) override;
    // The download's result once its transfer has ended, with the error a download held in
    // memory would have met first: the transfer's, then "{path}: wrong sha256 from the server",
    // then the file steps'. On failure the part file is gone.
    Result<std::uint64_t> finish(const TransferEnd& end);
    // Moves the finished part file over the target.
    Result<void> put_in_place();
    // Removes the part file, and hands back the folders this download created (asset paths),
    // for the caller to remove once every other download's part file is gone too (another
    // download may have put its part file in a folder that this one created).
    std::vector<std::string_view> discard();

    const std::filesystem::path& part() const { return m_part; }

private:
    void open_part();
    void remove_part();

    const ManifestFile& m_file;
    const std::filesystem::path& m_cache_folder;
    std::filesystem::path m_target;
    std::filesystem::path m_part;
    Sha256Hasher m_hasher;
    std::uint64_t m_received = 0;
    bool m_too_long = false;
    std::optional<platform::OutputFile> m_output;
    bool m_part_created = false;
    Result<void> m_file_steps;  // the first error of a file step; bytes are still hashed after it
    std::vector<std::string_view> m_created_folders;  // views of the file's path
};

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
