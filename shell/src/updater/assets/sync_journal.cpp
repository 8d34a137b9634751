#include "updater/assets/sync_journal.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/assets/file_steps.hpp"

namespace ov {

std::optional<std::vector<std::string>> read_sync_journal(
    const std::filesystem::path& cache_folder) {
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

Result<void> write_sync_journal(const std::filesystem::path& cache_folder,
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

bool remove_sync_journal(const std::filesystem::path& cache_folder) {
    std::error_code ec;
    std::filesystem::remove(cache_folder / SYNC_JOURNAL_FILE, ec);
    return !ec;
}

}  // namespace ov
