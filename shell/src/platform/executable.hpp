#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/error.hpp"

namespace ov::platform {

// The running executable's path, resolved on the first call and kept for the whole run: on
// Linux the kernel's link to it follows the file when it is renamed, so the first call must
// come before the executable is moved aside (start-up makes it first thing).
Result<std::filesystem::path> running_executable();

// Starts the program as a new process with the given arguments (the program path is its first
// argument, then args in order), inheriting the environment and the standard streams; returns
// once it has been started, without waiting for it.
Result<void> start_program(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace ov::platform
