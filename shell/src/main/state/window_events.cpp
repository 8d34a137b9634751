#include <variant>

#include "main/state/shell.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

void on_resized(ShellState& state, platform::PhysicalSize size) {
    const double scale = state.window.scale_factor();
    state.web_view.set_bounds({.x = 0,
                               .y = 0,
                               .width = static_cast<double>(size.width) / scale,
                               .height = static_cast<double>(size.height) / scale});
    state.game_view.resize(size.width, size.height);
}

}  // namespace

void handle_event(ShellState& state, const platform::WindowEvent& event) {
    if (state.exit_status) return;
    if (const auto* resized = std::get_if<platform::WindowResized>(&event)) {
        on_resized(state, resized->size);
    } else if (std::holds_alternative<platform::WindowCloseRequested>(event)) {
        exit_shell(state, 0);
    } else if (std::holds_alternative<platform::EscapePressed>(event)) {
        // Handled as an event of its own, after whatever is queued.
        if (state.game_view_on) (void)state.proxy.send(Command{"end"});
    } else if (std::holds_alternative<platform::RedrawRequested>(event)) {
        if (state.game_view_on) state.game_view.paint();
    }
}

}  // namespace ov
