#include "main/demo/demo.hpp"
#include "main/page/page_scripts.hpp"
#include "main/state/reactions.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

void end_game_view(ShellState& state) {
    if (!state.game_view_on) return;
    state.game_view.stop();
    state.game_view_on = false;
    state.web_view.set_visible(true);
    state.web_view.run_script(std::string(GAME_END_SCRIPT));
    log_line(state, "game view: stopped (menus back)");
}

void quit(ShellState& state) {
    const bool kept = state.credentials.load_token(state.site).has_value();
    // For the report only, not the log.
    state.log_lines.push_back(std::string("keyring: ") + (kept ? "token kept" : "empty"));
    write_demo_report(state.data_dir / "demo.json", state.log_lines);
    exit_shell(state, 0);
}

}  // namespace

void on_command(ShellState& state, const std::string& word) {
    if (word == "end")
        end_game_view(state);
    else if (word == "quit")
        quit(state);
    else if (word == "logout")
        state.web_view.run_script(std::string(LOGOUT_SCRIPT));
}

}  // namespace ov
