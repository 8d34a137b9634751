#pragma once

#include <windows.h>

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// Writes all of bytes to the file handle, at its current position.
Result<void> write_all(HANDLE handle, std::string_view bytes);

// Opens a file with the sharing every file of the shell allows: others may read it, write it,
// and rename or delete it while it is open (as on Linux). The error is the system's text.
Result<HANDLE> open_shared(const std::filesystem::path& file, DWORD access, DWORD disposition,
                           DWORD flags = FILE_ATTRIBUTE_NORMAL);

}  // namespace ov::platform
