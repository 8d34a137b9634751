#include "updater/assets/file_steps.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/utf8_path.hpp"
#include "platform/durable_files.hpp"
#include "platform/files.hpp"
#include "platform/replacing_rename.hpp"

namespace ov {

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(create_folder_error(Error(ec.message()), folder));
    return {};
}

Result<void> write_file(const std::filesystem::path& file, std::string_view bytes) {
    auto written = platform::write_whole_file(file, bytes);
    if (!written) return fail(write_error(std::move(written).error(), file));
    return {};
}

Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes) {
    auto written = platform::write_durable_file(file, bytes);
    if (!written) return fail(write_error(std::move(written).error(), file));
    return {};
}

Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const auto ec = platform::rename_replacing(from, to))
        return fail(Error(ec.message())
                        .with_context(fmt::format("rename {} to {}", utf8_of(from), utf8_of(to))));
    return {};
}

// The context is formed only for a failure: a save of the index makes these calls on a thread
// of its own, which then allocates nothing.
Result<void> sync_folder(const std::filesystem::path& folder) {
    auto synced = platform::sync_folder(folder);
    if (!synced) return fail(std::move(synced).error().with_context("sync " + utf8_of(folder)));
    return {};
}

Result<void> sync_file_system(const std::filesystem::path& folder) {
    auto synced = platform::sync_file_system(folder);
    if (!synced) return fail(std::move(synced).error().with_context("sync " + utf8_of(folder)));
    return {};
}

Error create_folder_error(Error system, const std::filesystem::path& folder) {
    return std::move(system).with_context(fmt::format("create folder {}", utf8_of(folder)));
}

Error write_error(Error system, const std::filesystem::path& file) {
    return std::move(system).with_context(fmt::format("write {}", utf8_of(file)));
}

}  // namespace ov
