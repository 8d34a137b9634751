/*
 * Reacts to the login page's messages. One shared cancel flag ties them together: a new login and
 * a cancel both raise the flag of the login before, and each login job gets a flag of its own.
 */
#include <atomic>

#include "auth/session_handoff.hpp"
#include "main/state/jobs.hpp"
#include "main/state/reactions.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

void on_login_ready(ShellState& state) {
    // A login state without a string "state" is logged as "?" and still pushed to the page.
    const auto screen = state.login_state.find("state");
    const bool named = screen != state.login_state.end() && screen->is_string();
    const std::string shown = named ? screen->get<std::string>() : "?";
    log_line(state, "login screen: shown (" + shown + ")");
    push_login_state(state.web_view, state.login_state);
    if (state.demo.demo_login && named && shown == "start") {
        // Cleared first, so that the page reporting ready again does not start a second demo
        // login.
        state.demo.demo_login = false;
        start_demo_login(state);
    }
}

void on_login(ShellState& state, const Json& message) {
    if (state.logged_in) return;
    // Any earlier browser login stops at its next check.
    state.login_cancel->store(true);
    // A new flag rather than the old one set back to false, which could let the earlier login run
    // on.
    auto fresh = std::make_shared<std::atomic<bool>>(false);
    start_browser_login_job(state.proxy, state.session_ops, state.site,
                            member_is_true(message, "join"), fresh);
    state.login_cancel = std::move(fresh);
}

void on_login_reopen(ShellState& state) {
    if (state.reopen_url) (void)open_in_browser(state, *state.reopen_url);
}

void on_login_cancel(ShellState& state) {
    state.login_cancel->store(true);
}

}  // namespace ov
