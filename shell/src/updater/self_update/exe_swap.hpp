#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/error.hpp"

namespace ov {

// The swap files beside an executable: its path with the extension replaced, or added when it
// has none ("ov-shell" → "ov-shell.new" and "ov-shell.old"; "shell.exe" → "shell.new").
struct SwapFiles {
    std::filesystem::path new_file;  // the new build, written, then moved in at once
    std::filesystem::path old_file;  // the moved-aside previous build, deleted at the next start
};
SwapFiles swap_files(const std::filesystem::path& executable);

// A rename that replaces the target. Tests put a failing one in place.
using ReplacingRename = std::function<std::error_code(const std::filesystem::path& from,
                                                      const std::filesystem::path& to)>;
std::error_code rename_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Puts the new build under the executable's name: writes the new file (with the executable's
// permission bits), deletes the old file, moves the executable aside to the old file and the
// new file in. Errors: the system's text for the write; "move the running exe aside: ..." (the
// new file stays, the executable is untouched); "move the new exe in: ..." after moving the
// old file back when it can.
Result<void> install_build(const std::filesystem::path& executable, std::string_view bytes,
                           const ReplacingRename& rename = rename_replacing);

// Deletes the old file beside the executable (the leftover of an earlier update). Never fails.
void clean_old_build(const std::filesystem::path& executable);

}  // namespace ov
