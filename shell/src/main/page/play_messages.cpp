/*
 * Carries a play request from the page to the running game view in two steps. The play message
 * stores its options and asks the page for a ticket; the ticket message takes those options back,
 * judges the status and either starts the view or reports the error to the page.
 */
#include <utility>

#include "main/page/page_scripts.hpp"
#include "main/state/reactions.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

// Only a JSON integer equal to 200: 200.0, "200" and a missing status do not count.
bool counts_as_200(const Json& status) {
    return status.is_number_integer() && status == 200;
}

void start_game_view(ShellState& state, PlayRequest request) {
    // The web view is hidden before the start and shown again if that fails, so the player is not
    // left without menus.
    state.web_view.set_visible(false);
    if (auto started = state.game_view.start(state.window, std::move(request)); !started) {
        state.log("game view: " + started.error().long_form());  // to the log only
        state.web_view.set_visible(true);
        return;
    }
    state.game_view_on = true;
    state.window.focus();
    state.window.request_redraw();  // arrives as a redraw event, which paints the game view
    log_line(state, "game view: started (menus hidden)");
    if (state.demo.demo) start_demo_end(state);
}

}  // namespace

void on_play(ShellState& state, const Json& message) {
    if (!state.game_enabled || state.game_view_on || !state.logged_in) return;
    // Missing options are stored as JSON null, which still counts as a pending request.
    state.pending_play = member_or_null(message, "opts");  // replaces an earlier request
    state.web_view.run_script(std::string(TICKET_REQUEST_SCRIPT));
}

void on_ticket(ShellState& state, const Json& message) {
    if (!state.pending_play) return;
    Json opts = std::move(*state.pending_play);
    // Taken before the answer is judged, so a second ticket message for the same request is
    // ignored.
    state.pending_play.reset();

    const Json status = member_or_null(message, "status");
    const bool ok = counts_as_200(status);
    Json body = member_or_null(message, "body");
    // The body is written only for a refused ticket; a granted one stays out of this line.
    log_line(state,
             "ticket: status " + compact_json(status) + " " + (ok ? "ok" : compact_json(body)));

    // A test play starts even when the ticket was refused, with a null ticket.
    const bool test = member_is_true(opts, "test");
    if (!ok && !test) {
        state.web_view.run_script(ticket_error_script(status));
        return;
    }
    start_game_view(state, PlayRequest{.assets_dir = state.assets_dir,
                                       .ticket = ok ? std::move(body) : Json(nullptr),
                                       .opts = std::move(opts)});
}

}  // namespace ov
