#include "main/state/shell_actions.hpp"

#include <utility>

#include "platform/system_browser.hpp"

namespace ov {

void log_line(ShellState& state, std::string line) {
    state.log(line);
    state.log_lines.push_back(std::move(line));
}

bool is_browser_address(std::string_view address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

bool open_in_browser(const std::string& address, const LogSink& log) {
    if (!is_browser_address(address)) return false;
    const auto opened = platform::open_system_browser(address);
    if (!opened) log("browser: cannot open " + address + " (" + opened.error().long_form() + ")");
    return opened.has_value();
}

bool open_in_browser(ShellState& state, const std::string& address) {
    return open_in_browser(address,
                           [&state](std::string_view line) { log_line(state, std::string(line)); });
}

void bring_to_front(platform::Window& window) {
    window.unminimise();
    // On top and straight back: this raises the window above the others.
    window.set_always_on_top(true);
    window.set_always_on_top(false);
    window.focus();
}

void exit_shell(ShellState& state, int status) {
    state.exit_status = status;
    state.loop.quit(status);
}

}  // namespace ov
