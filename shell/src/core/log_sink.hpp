#pragma once

#include <functional>
#include <string_view>

namespace ov {

// A callable that writes one log line (the start-up log bound to shell.log). Passed to the
// update steps, which log progress through it.
using LogSink = std::function<void(std::string_view line)>;

}  // namespace ov
