#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "auth/app_session.hpp"
#include "core/error.hpp"
#include "core/json_text.hpp"

namespace ov {

// A request document whose members go out in the order they were added.
using AuthRequest = nlohmann::ordered_json;

// The result of one call to the site's app authentication endpoint.
struct AuthAnswer {  // a successful answer, parsed
    Json document;
};
struct AuthUnauthorized {};  // status 401; the body was not read
struct AuthFailed {
    Error error;
};
using AppAuthResult = std::variant<AuthAnswer, AuthUnauthorized, AuthFailed>;

// POSTs the document as compact JSON to the origin (without trailing "/") + "/api/auth/app/",
// with a new HTTP agent. Blocking: background jobs only.
AppAuthResult post_app_auth(std::string_view site, const AuthRequest& request);

// The session of an answer: its string "token" (required) and "user"."name" (else empty).
Result<AppSession> read_session_answer(const Json& answer);

// Trades a kept token for a new session. Blocking: background jobs only.
RenewOutcome renew_session(std::string_view site, std::string_view token);

}  // namespace ov
