#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/output_file.hpp"

namespace ov {

// The folders that downloads create their part files in, each reached from the cache folder
// without following a link. The last one reached stays open for the downloads that follow in
// it: the work list goes folder by folder, and a folder is then walked to once, not once per
// file.
class PartFolders {
public:
    struct Reached {
        const platform::FolderBelow* folder = nullptr;  // valid until the next reach or forget
        std::size_t created = 0;  // how many folders the walk created: the innermost ones
        bool held = false;        // the folder already held open: no walk was made
    };

    explicit PartFolders(std::filesystem::path cache_folder)
        : m_cache_folder(std::move(cache_folder)) {}

    // The folder of an asset path ("" for the cache folder itself), created when missing.
    Result<Reached> reach(std::string_view folder);
    // Closes the folder held open: the next reach walks again.
    void forget();

private:
    std::filesystem::path m_cache_folder;
    std::string m_held_path;
    std::optional<platform::FolderBelow> m_held;
};

}  // namespace ov
