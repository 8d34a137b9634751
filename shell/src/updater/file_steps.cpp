/*
 * Wraps file system calls so that each error tells which step failed and on which path, such as
 * "create folder" or "rename".
 */
#include "updater/file_steps.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/files.hpp"

namespace ov {

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    // With an error_code this overload reports file system failures there instead of throwing, and
    // a folder that already exists is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(
            Error(ec.message()).with_context(fmt::format("create folder {}", folder.string())));
    return {};
}

Result<void> write_file(const std::filesystem::path& file, std::string_view bytes) {
    return with_context(platform::write_whole_file(file, bytes),
                        fmt::format("write {}", file.string()));
}

Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    return with_context(platform::replace_file(from, to),
                        fmt::format("rename {} to {}", from.string(), to.string()));
}

}  // namespace ov
