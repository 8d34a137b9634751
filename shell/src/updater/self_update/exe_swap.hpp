#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "platform/file_link.hpp"
#include "platform/replacing_rename.hpp"

namespace ov {

// The swap files beside an executable: its path with the extension replaced, or added when it
// has none ("ov-shell" → "ov-shell.new" and "ov-shell.old"; "shell.exe" → "shell.new").
struct SwapFiles {
    std::filesystem::path new_file;  // the new build, written, then moved in at once
    std::filesystem::path old_file;  // the previous build's second name, deleted at the next start
};
SwapFiles swap_files(const std::filesystem::path& executable);

// A rename that replaces the target. Tests put a failing one in place.
using ReplacingRename = std::function<std::error_code(const std::filesystem::path& from,
                                                      const std::filesystem::path& to)>;
using platform::rename_replacing;

// A hard link: a second name for an existing file. Tests put a failing one in place.
using FileLink = std::function<std::error_code(const std::filesystem::path& existing,
                                               const std::filesystem::path& link)>;
using platform::link_file;

// Puts the new build under the executable's name so that a complete build is at that path at
// every instant: writes the new file (with the executable's permission bits) and flushes it,
// deletes the old file, gives the executable the old file's name as a second name (a hard
// link), renames the new file over the executable and flushes the folder. Where the file
// system has no hard links, and on Windows, the executable is renamed to the old file instead.
// Errors: the system's text for the write; "move the running exe aside: ..." (the new file
// stays, the executable is untouched); "move the new exe in: ..." with the executable's build
// left at its path (moved back when it had been moved aside, when it can).
Result<void> install_build(const std::filesystem::path& executable, std::string_view bytes,
                           const ReplacingRename& rename = rename_replacing,
                           const FileLink& link = link_file);

// Deletes the old file beside the executable (the leftover of an earlier update). Never fails.
void clean_old_build(const std::filesystem::path& executable);

}  // namespace ov
