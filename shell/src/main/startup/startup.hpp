#pragma once

#include <span>
#include <string>

namespace ov {

// The process entry: the whole command line (program path first) → the exit status.
int run_shell(std::span<const std::string> args);

}  // namespace ov
