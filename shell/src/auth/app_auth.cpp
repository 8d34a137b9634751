#include "auth/app_auth.hpp"

#include <fmt/format.h>

#include "updater/fetch/http_agent.hpp"

namespace ov {

namespace {

std::string endpoint_url(std::string_view site) {
    while (site.ends_with('/'))
        site.remove_suffix(1);
    return std::string(site) + "/api/auth/app/";
}

// The parser's own text when the body is not JSON, without the part of the body it quotes.
AppAuthResult parse_answer(const std::string& body) {
    // The parser takes a NUL byte for the end of the text and ignores what follows; no JSON text
    // holds one.
    if (body.find('\0') != std::string::npos)
        return AuthFailed{Error("syntax error: the answer holds a NUL byte")};
    try {
        return AuthAnswer{Json::parse(body)};
    } catch (const Json::exception& error) {
        return AuthFailed{Error(json_error_text(error))};
    }
}

}  // namespace

AppAuthResult post_app_auth(std::string_view site, const AuthRequest& request) {
    auto agent = make_agent();
    if (!agent) return AuthFailed{agent.error()};
    HttpRequest http;
    http.method = "POST";
    http.url = endpoint_url(site);
    http.headers = {{"Content-Type", "application/json"}};
    // The body carries a token or a login code: it goes to the site and nowhere else.
    http.redirects = Redirects::same_origin;
    http.body = request.dump(-1, ' ', false, AuthRequest::error_handler_t::replace);
    auto response = (*agent)->send(http);
    if (!response) {
        const HttpFailure& failure = response.error();
        if (failure.in_body) return AuthFailed{failure.error};
        return AuthFailed{
            Error(fmt::format("cannot reach the server ({})", failure.error.long_form()))};
    }
    if (response->status == 401) return AuthUnauthorized{};
    if (response->status >= 400)
        return AuthFailed{Error(fmt::format("server said {}", response->status))};
    return parse_answer(response->body);
}

Result<AppSession> read_session_answer(const Json& answer) {
    if (!answer.is_object()) return fail("no token in the answer");
    const auto token = answer.find("token");
    if (token == answer.end() || !token->is_string()) return fail("no token in the answer");
    AppSession session{token->get<std::string>(), {}};
    if (const auto user = answer.find("user"); user != answer.end() && user->is_object()) {
        if (const auto name = user->find("name"); name != user->end() && name->is_string())
            session.username = name->get<std::string>();
    }
    return session;
}

RenewOutcome renew_session(std::string_view site, std::string_view token) {
    AuthRequest request;
    request["token"] = token;
    auto result = post_app_auth(site, request);
    if (auto* failed = std::get_if<AuthFailed>(&result))
        return RenewFailed{failed->error.long_form()};
    if (std::holds_alternative<AuthUnauthorized>(result)) return Refused{};
    auto session = read_session_answer(std::get<AuthAnswer>(result).document);
    if (!session) return RenewFailed{session.error().long_form()};
    return Renewed{std::move(*session)};
}

}  // namespace ov
