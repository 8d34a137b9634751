#pragma once

#include <windows.h>

#include "core/error.hpp"

// Windows lets no unprivileged process flush a whole volume. A file written and closed through
// OutputFile therefore stays open here, flushed and closed by the next sync_file_system; until
// then it may be renamed or deleted as any closed file (it was opened with delete sharing), but
// where deletion is not POSIX-style (Wine 8, NTFS without it) a deleted one stays listed in its
// folder until that flush, and the folder cannot be removed before it.
namespace ov::platform {

// Takes over the handle of a file whose writing is done.
void keep_unflushed(HANDLE handle);

// Flushes every kept file to the disk and closes it; the first failure is the result.
Result<void> flush_unflushed();

}  // namespace ov::platform
