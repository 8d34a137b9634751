#pragma once

#include <string>
#include <string_view>

#include "core/log_sink.hpp"
#include "main/state/shell_state.hpp"
#include "platform/window.hpp"

namespace ov {

// Writes the line to the log and keeps it for the demo report.
void log_line(ShellState& state, std::string line);

// Whether open_in_browser opens the address: it begins with "https://" or "http://", exactly.
bool is_browser_address(std::string_view address);

// Opens an http(s) address in the user's default browser, without waiting for it. Any other
// address is ignored. A browser that cannot be started is logged, with the address so that the
// player can copy it: "browser: cannot open {address} ({cause})". True when a browser was started.
bool open_in_browser(const std::string& address, const LogSink& log);

// open_in_browser for the state machine: its log line goes through log_line.
bool open_in_browser(ShellState& state, const std::string& address);

// Un-minimises the main window, raises it above the others and gives it the keyboard focus.
void bring_to_front(platform::Window& window);

// Ends the event loop, and with it the process, with the status.
void exit_shell(ShellState& state, int status);

}  // namespace ov
