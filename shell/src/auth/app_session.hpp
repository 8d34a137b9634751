#pragma once

#include <string>
#include <variant>

namespace ov {

// A session from a renewal or a browser login.
struct AppSession {
    std::string token;
    std::string username;  // empty when the site names none
    friend bool operator==(const AppSession&, const AppSession&) = default;
};

// The outcome of a token renewal.
struct Renewed {
    AppSession session;
    friend bool operator==(const Renewed&, const Renewed&) = default;
};
struct Refused {  // the site does not accept the kept token (401)
    friend bool operator==(const Refused&, const Refused&) = default;
};
struct RenewFailed {  // nothing learnt about the token; the text is the error's long form
    std::string text;
    friend bool operator==(const RenewFailed&, const RenewFailed&) = default;
};
using RenewOutcome = std::variant<Renewed, Refused, RenewFailed>;

}  // namespace ov
