#pragma once

#include <span>
#include <string>

#include "core/error.hpp"

namespace ov::platform {

// Starts a program, found through PATH, with exactly these arguments, as a process of its own:
// never waited for and never left behind as a zombie. It gets no standard input and none of the
// shell's other open files. An error when it cannot be started.
Result<void> start_detached(const std::string& program, std::span<const std::string> args);

}  // namespace ov::platform
