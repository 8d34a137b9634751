#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

}  // namespace ov
