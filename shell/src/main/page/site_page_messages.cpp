#include <limits>

#include "auth/session_handoff.hpp"
#include "main/state/reactions.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

void on_ready(ShellState& state, const Json& message) {
    if (!state.logged_in) return;
    const Json user = member_or_null(message, "user");
    log_line(state, "page ready: " + compact_json(member_or_null(message, "href")) + " user " +
                        compact_json(user));
    if (user.is_null() && !member_is_true(message, "err")) {
        state.logged_in = false;
        state.login_state =
            show_login(state.credentials, state.web_view, state.site, LOGGED_OUT_TEXT);
        return;
    }
    const bool first = state.ready_count == 0;
    // Saturates: the first-ready steps must never start twice in a run.
    if (state.ready_count < std::numeric_limits<std::uint32_t>::max()) ++state.ready_count;
    if (first) start_first_ready_demo_steps(state);
}

void on_logout(ShellState& state) {
    log_line(state, "logout: token wiped, back to the login");
    state.logged_in = false;
    state.token.reset();
    state.login_state = show_login(state.credentials, state.web_view, state.site, "");
}

}  // namespace ov
