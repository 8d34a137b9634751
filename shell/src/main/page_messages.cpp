#include "main/reactions.hpp"

namespace ov {

Json member_or_null(const Json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() ? *found : Json(nullptr);
}

bool member_is_true(const Json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A message that is not JSON, not an object, has no string "t" or names an unknown kind is
// dropped without a trace.
void on_page_message(ShellState& state, const std::string& text) {
    const auto message = parse_json(text);
    if (!message || !message->is_object()) return;
    const auto kind = message->find("t");
    if (kind == message->end() || !kind->is_string()) return;
    const auto& t = kind->get_ref<const std::string&>();

    if (t == "login-ready")
        on_login_ready(state);
    else if (t == "login")
        on_login(state, *message);
    else if (t == "login-reopen")
        on_login_reopen(state);
    else if (t == "login-cancel")
        on_login_cancel(state);
    else if (t == "ready")
        on_ready(state, *message);
    else if (t == "logout")
        on_logout(state);
    else if (t == "play")
        on_play(state, *message);
    else if (t == "ticket")
        on_ticket(state, *message);
}

}  // namespace ov
