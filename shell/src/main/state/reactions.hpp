#pragma once

// The state machine's reactions, one area per file; handle_event dispatches to them.

#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "main/state/shell_event.hpp"
#include "main/state/shell_state.hpp"

namespace ov {

// The login screen's error line when the site no longer knows the player.
inline constexpr std::string_view LOGGED_OUT_TEXT = "You were logged out. Log in again.";

// session_events.cpp: the renewal and browser login jobs' reports.
void on_renew_result(ShellState& state, RenewOutcome outcome);
void on_browser_opened(ShellState& state, std::string login_url);
void on_login_done(ShellState& state, AppSession session);
void on_login_failed(ShellState& state, const std::string& text);

// commands.cpp: "end", "quit", "logout"; other words do nothing.
void on_command(ShellState& state, const std::string& word);

// page_messages.cpp: reads a page message and dispatches it on its "t".
void on_page_message(ShellState& state, const std::string& text);

// login_page_messages.cpp
void on_login_ready(ShellState& state);
void on_login(ShellState& state, const Json& message);
void on_login_reopen(ShellState& state);
void on_login_cancel(ShellState& state);

// site_page_messages.cpp
void on_ready(ShellState& state, const Json& message);
void on_logout(ShellState& state);

// play_messages.cpp
void on_play(ShellState& state, const Json& message);
void on_ticket(ShellState& state, const Json& message);

// demo_steps.cpp: the demo jobs that the state machine starts.
void start_demo_login(ShellState& state);
void start_first_ready_demo_steps(ShellState& state);
void start_demo_end(ShellState& state);

// A member of a page message, null when it is missing.
Json member_or_null(const Json& message, const char* name);
// True only when the member is the boolean true.
bool member_is_true(const Json& object, const char* name);

}  // namespace ov
