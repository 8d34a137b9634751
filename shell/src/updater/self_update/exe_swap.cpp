#include "updater/self_update/exe_swap.hpp"

#include "platform/durable_files.hpp"
#include "platform/files.hpp"

namespace ov {

namespace {

// An executable whose own name is one of its swap files cannot be swapped beside itself: its
// old file would be the running executable.
bool is_own_swap_file(const std::filesystem::path& executable, const SwapFiles& files) {
    return files.new_file == executable || files.old_file == executable;
}

}  // namespace

SwapFiles swap_files(const std::filesystem::path& executable) {
    return {std::filesystem::path(executable).replace_extension("new"),
            std::filesystem::path(executable).replace_extension("old")};
}

Result<void> install_build(const std::filesystem::path& executable, std::string_view bytes,
                           const ReplacingRename& rename, const FileLink& link) {
    const SwapFiles files = swap_files(executable);
    if (is_own_swap_file(executable, files))
        return fail("the executable's name ends in .new or .old; rename it to update it");
    if (auto written = platform::write_executable(files.new_file, bytes, executable); !written)
        return written;
    std::error_code ignored;
    std::filesystem::remove(files.old_file, ignored);
    // Linked, the running build keeps its own name too: the rename below replaces it in one
    // step, so that a kill or a power cut between the steps never leaves the path empty.
    const bool linked = !link(executable, files.old_file);
    if (!linked) {
        if (const auto ec = rename(executable, files.old_file))
            return fail(Error(ec.message()).with_context("move the running exe aside"));
    }
    if (const auto ec = rename(files.new_file, executable)) {
        // The restore; its failure is left as it is.
        if (linked)
            std::filesystem::remove(files.old_file, ignored);
        else
            (void)rename(files.old_file, executable);
        return fail(Error(ec.message()).with_context("move the new exe in"));
    }
    // The swap is done either way; the flush only makes it outlive a power cut sooner.
    (void)platform::sync_folder(executable.parent_path());
    return {};
}

void clean_old_build(const std::filesystem::path& executable) {
    const SwapFiles files = swap_files(executable);
    if (is_own_swap_file(executable, files)) return;
    std::error_code ignored;
    std::filesystem::remove(files.old_file, ignored);
}

}  // namespace ov
