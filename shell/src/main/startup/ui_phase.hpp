#pragma once

#include "main/log/log.hpp"
#include "main/startup/config.hpp"

namespace ov {

// Start-up's UI phase: the event loop, the main window, the web view with the bridge script, the
// kept token, the first jobs, and the state machine, which owns the main thread from then on.
// Returns the process's exit status (1 when the window or the web view cannot be created).
int run_ui_phase(const Config& config, const Log& log, bool must_update);

}  // namespace ov
