#pragma once

#include <string>
#include <variant>

#include "auth/app_session.hpp"

namespace ov {

// The events that jobs, the web view's handlers and the handler itself post to the event loop.
// Each carries its payload by value.
struct PageMessage {
    std::string text;  // the JSON text exactly as the page posted it
};
struct Navigate {
    std::string url;
};
struct RenewResult {
    RenewOutcome outcome;
};
struct BrowserOpened {
    std::string login_url;
};
struct LoginDone {
    AppSession session;
};
struct LoginFailed {
    std::string text;  // the error's long form; exactly "cancelled" when cancelled
};
struct Command {
    std::string word;  // "end", "quit" and "logout" mean something; other words are ignored
};
struct EvalScript {
    std::string script;
};

using ShellEvent = std::variant<PageMessage, Navigate, RenewResult, BrowserOpened, LoginDone,
                                LoginFailed, Command, EvalScript>;

}  // namespace ov
