#include "main/state/reactions.hpp"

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

namespace {

// Far deeper than any page message. Copying or writing a value recurses once per level of it, so
// a deeper text is refused as if it did not parse rather than let it exhaust the stack.
constexpr int MAX_MESSAGE_DEPTH = 256;

std::optional<Json> parse_message(const std::string& text) {
    // The parser takes a NUL byte for the end of the text and would read what comes before it
    // as the message; no JSON text holds one.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    bool too_deep = false;
    Json value = Json::parse(
        text,
        [&too_deep](int depth, Json::parse_event_t, Json&) {
            too_deep = too_deep || depth > MAX_MESSAGE_DEPTH;
            return !too_deep;
        },
        /*allow_exceptions=*/false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

// A message that is not JSON (or nested far too deep), not an object, has no string "t" or names
// an unknown kind is dropped without a trace.
void on_page_message(ShellState& state, const std::string& text) {
    const auto message = parse_message(text);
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
