#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// The running executable's path, resolved on the first call and kept for the whole run: on
// Linux the kernel's link to it follows the file when it is renamed, so the first call must
// come before the executable is moved aside (start-up makes it first thing).
Result<std::filesystem::path> running_executable();

// Writes bytes to file (created or truncated) with the permission bits of the file `like`, so
// that a new build can run as the old one did, and flushes it to the disk before returning.
// Errors: the system's text.
Result<void> write_executable(const std::filesystem::path& file, std::string_view bytes,
                              const std::filesystem::path& like);

// Starts the program as a new process with the given arguments (the program path is its first
// argument, then args in order), inheriting the environment and the standard streams; returns
// once it has been started, without waiting for it.
Result<void> start_program(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace ov::platform
