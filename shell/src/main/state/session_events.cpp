#include <utility>
#include <variant>

#include "auth/session_handoff.hpp"
#include "main/state/reactions.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

void on_renewed(ShellState& state, AppSession session) {
    log_line(state, "login: kept token renewed (" + session.username + "), straight in");
    (void)state.credentials.save_token(state.site, session.token);  // failure ignored: in anyway
    state.token = std::move(session.token);
    state.logged_in = true;
    hand_off_session(state.web_view, state.site, *state.token);
}

void on_renew_failed(ShellState& state, const std::string& text) {
    log_line(state, "login: renew failed (" + text + "), trying the kept token");
    state.logged_in = true;
    if (state.token) hand_off_session(state.web_view, state.site, *state.token);
}

void on_refused(ShellState& state) {
    log_line(state, "login: the kept token no longer counts");
    state.login_state = show_login(state.credentials, state.web_view, state.site, LOGGED_OUT_TEXT);
}

}  // namespace

void on_renew_result(ShellState& state, RenewOutcome outcome) {
    if (auto* renewed = std::get_if<Renewed>(&outcome))
        on_renewed(state, std::move(renewed->session));
    else if (const auto* failed = std::get_if<RenewFailed>(&outcome))
        on_renew_failed(state, failed->text);
    else
        on_refused(state);
}

void on_browser_opened(ShellState& state, std::string login_url) {
    state.reopen_url = std::move(login_url);
    (void)open_in_browser(state, *state.reopen_url);
    state.login_state = Json{{"state", "wait"}, {"error", ""}};
    push_login_state(state.web_view, state.login_state);
    log_line(state, "login: browser opened, waiting");
}

void on_login_done(ShellState& state, AppSession session) {
    log_line(state, "login: done in the browser (" + session.username + ")");
    if (auto saved = state.credentials.save_token(state.site, session.token); !saved)
        state.log(saved.error().long_form());  // to the log only
    state.token = std::move(session.token);
    state.logged_in = true;
    bring_to_front(state.window);
    hand_off_session(state.web_view, state.site, *state.token);
}

void on_login_failed(ShellState& state, const std::string& text) {
    log_line(state, "login: failed (" + text + ")");
    state.login_state = Json{{"state", "start"}, {"error", text == "cancelled" ? "" : text}};
    push_login_state(state.web_view, state.login_state);
    bring_to_front(state.window);
}

}  // namespace ov
