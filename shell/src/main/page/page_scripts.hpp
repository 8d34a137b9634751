#pragma once

#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace ov {

// The scripts the shell evaluates in the current page. Their results are never read.

// Asks the bridge for a play ticket; it answers with a "ticket" message whose "id" is 1.
inline constexpr std::string_view TICKET_REQUEST_SCRIPT =
    "window.ovNative && window.ovNative._ticket(1)";

// Tells the page that the game view has ended.
inline constexpr std::string_view GAME_END_SCRIPT = "window.ovNative._emit({t:'game-end'})";

// The page's own logout request; the bridge sees it and answers with a "logout" message.
inline constexpr std::string_view LOGOUT_SCRIPT =
    "fetch('/api/auth/logout/', {method: 'POST', headers: {'Content-Type': 'application/json'}, "
    "body: '{}'})";

// Tells the page that its ticket answer did not start a game; the status as compact JSON.
inline std::string ticket_error_script(const Json& status) {
    return "window.ovNative._emit({t:'ticket-error',status:" + compact_json(status) + "})";
}

}  // namespace ov
