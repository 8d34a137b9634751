/*
 * Connects HTTP requests to the in-memory site state. A browser login checks the app's port and
 * challenge, then redirects to the app's loopback listener with a code or an error. The app posts
 * that code with its verifier to get a token, and later posts the token to renew it. The hand-off
 * route turns a token into a cookie session, which the start page, the who-is-logged-in route,
 * tickets, logout and delete then read. Test switches in the options are consulted per request,
 * before the state is changed.
 */
#include "site_routes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "site_pages.hpp"

namespace ov::devsite {

namespace {

using nlohmann::json;

// Shared by the code that sets, reads and clears the cookie, which must agree on the name.
constexpr std::string_view SESSION_COOKIE = "ov_session";

// Answers depend on who is logged in or carry fresh tokens, so no cache may keep them.
void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

void send_page(httplib::Response& res, int status, const std::string& page) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, "text/html; charset=utf-8");
}

// Gives the port the app listens on, or nullopt for anything but a whole decimal number from 1 to
// 65535. A missing parameter reads as empty text, which from_chars reports as an error.
std::optional<int> app_port(const httplib::Request& req) {
    const std::string text = req.get_param_value("app");
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character it can't use, so the end must be checked too: "80x"
    // parses as 80 but leaves "x" behind and is refused. "70000" parses completely and fails on
    // the range.
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// A SHA-256 digest has 32 bytes, which base64 writes as 44 characters including one "=". Without
// that padding 43 remain, drawn from letters, digits, "-" and "_".
bool is_challenge(const std::string& text) {
    return text.size() == 43 && std::ranges::all_of(text, [](char c) {
               // isalnum is undefined for negative values other than EOF, and a plain char may be
               // negative for non-ASCII bytes, hence the cast.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// The browser goes back to the app's loopback listener, never anywhere else.
void back_to_app(httplib::Response& res, int port, const std::string& query) {
    // The query is appended without encoding, so callers pass fixed error words or a base64url
    // code, whose characters need none.
    res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/done?" + query);
}

// The last step of both the automatic and the form login. The refusals come before issue_code, so
// a refused player leaves no code in the state. With login off, a banned player gets error=off, as
// that check is first.
void finish_login(httplib::Response& res, SiteState& state, const Options& options, int port,
                  const std::string& challenge, const std::string& player) {
    if (options.login_off) return back_to_app(res, port, "error=off");
    if (options.banned.contains(player)) return back_to_app(res, port, "error=banned");
    back_to_app(res, port, "code=" + state.issue_code(player, challenge));
}

// Finds the session value in the Cookie header. For "a=1; ov_session=xyz" the first part ends at
// index 3 and doesn't match. The next starts at 4, loses its leading space, matches the prefix and
// gives "xyz". The first match wins.
std::optional<std::string> cookie_session(const httplib::Request& req) {
    const std::string cookies = req.get_header_value("Cookie");
    // The "=" belongs to the prefix, so a cookie whose name merely begins with ov_session is not
    // taken for it.
    const std::string prefix = std::string(SESSION_COOKIE) + "=";
    for (std::size_t start = 0; start < cookies.size();) {
        auto end = cookies.find(';', start);
        if (end == std::string::npos) end = cookies.size();
        std::string_view part(cookies.data() + start, end - start);
        while (part.starts_with(' '))
            part.remove_prefix(1);
        // The view points into the local header string, so the value is copied before returning.
        if (part.starts_with(prefix)) return std::string(part.substr(prefix.size()));
        start = end + 1;
    }
    return std::nullopt;
}

// Gives nullopt both for a request without the cookie and for a cookie the state doesn't know, so
// callers treat the two alike.
std::optional<std::string> session_player(const SiteState& state, const httplib::Request& req) {
    const auto session = cookie_session(req);
    return session ? state.player_of_session(*session) : std::nullopt;
}

// The handlers hold references to the state and the options, so both must outlive the server's
// request handling.
void install_login(httplib::Server& server, SiteState& state, const Options& options) {
    server.Get("/api/auth/login/", [&](const httplib::Request& req, httplib::Response& res) {
        const auto port = app_port(req);
        const std::string challenge = req.get_param_value("ch");
        // Without a valid port there is no listener to send an error to, so a bad link gets a page
        // instead of a redirect.
        if (!port || !is_challenge(challenge))
            return send_page(res, 400, message_page("Login", "This login link is not valid."));
        // Checked here as well as in finish_login, so that the form is not shown when login is
        // off.
        if (options.login_off) return back_to_app(res, *port, "error=off");
        if (options.auto_login)
            return finish_login(res, state, options, *port, challenge, *options.auto_login);
        send_page(res, 200, login_page(*port, challenge, req.get_param_value("join") == "1"));
    });
    server.Get("/api/auth/login/continue", [&](const httplib::Request& req,
                                               httplib::Response& res) {
        const auto port = app_port(req);
        const std::string challenge = req.get_param_value("ch");
        // The hidden form fields come back from the browser and can hold anything, so they are
        // checked again.
        if (!port || !is_challenge(challenge))
            return send_page(res, 400, message_page("Login", "This login link is not valid."));
        // Must come before the name check, because the Cancel button skips form validation and may
        // send an empty name.
        if (req.has_param("cancel")) return back_to_app(res, *port, "error=cancelled");
        const std::string name = req.get_param_value("name");
        // The size counts bytes, so a name with multi-byte characters reaches 32 sooner than its
        // visible length suggests.
        if (name.empty() || name.size() > 32)
            return send_page(res, 400, message_page("Login", "Pick a name of 1 to 32 characters."));
        finish_login(res, state, options, *port, challenge, name);
    });
}

// Looks the token up again under its own lock. If the player is deleted between the token's
// creation and this lookup, the answer is 401 and not a token that no longer counts.
void answer_session(httplib::Response& res, SiteState& state, const std::string& token) {
    const auto player = state.player_of_token(token);
    if (!player) return send_json(res, 401, {{"error", "not a valid session"}});
    send_json(res, 200, {{"token", token}, {"user", {{"name", *player}}}});
}

void install_app_auth(httplib::Server& server, SiteState& state, const Options& options) {
    server.Post("/api/auth/app/", [&](const httplib::Request& req, httplib::Response& res) {
        // With exceptions turned off, malformed JSON gives a discarded value. That is not an
        // object, so it falls through both branches to the 400 at the end.
        const json body = json::parse(req.body, nullptr, false);
        // A body with a string token is treated as a renewal, even if it also holds a code and a
        // verifier.
        if (body.is_object() && body.contains("token") && body["token"].is_string()) {
            // Both test answers return before renew_token runs, so the app's present token stays
            // valid and can be tried again.
            if (options.renew == RenewAnswer::Refuse)
                return send_json(res, 401, {{"error", "refused"}});
            if (options.renew == RenewAnswer::Fail)
                return send_json(res, 503, {{"error", "down for a test"}});
            const auto renewed = state.renew_token(body["token"].get<std::string>());
            if (!renewed) return send_json(res, 401, {{"error", "not a valid session"}});
            return answer_session(res, state, *renewed);
        }
        if (body.is_object() && body.contains("code") && body["code"].is_string() &&
            body.contains("verifier") && body["verifier"].is_string()) {
            // This uses the code up even when the verifier is wrong. After a 401 the app needs a
            // new login.
            const auto token = state.redeem_code(body["code"].get<std::string>(),
                                                 body["verifier"].get<std::string>());
            if (!token) return send_json(res, 401, {{"error", "not a valid code"}});
            return answer_session(res, state, *token);
        }
        send_json(res, 400, {{"error", "expected token, or code and verifier"}});
    });
}

// Only a path on this site: no scheme, no "//" (another host), no backslash.
std::string local_path(const std::string& next) {
    // Browsers read a backslash in a web address as a slash, so "/\host" would lead to another
    // host just as "//host" does. Empty text and relative paths such as "x" also end at "/".
    if (!next.starts_with('/') || next.starts_with("//") || next.find('\\') != std::string::npos)
        return "/";
    return next;
}

void install_hand_off(httplib::Server& server, SiteState& state) {
    server.Get("/api/auth/app-session/", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string authorization = req.get_header_value("Authorization");
        constexpr std::string_view bearer = "Bearer ";
        // A missing or unknown token is not an error here: the browser is still redirected, just
        // without a session cookie.
        if (authorization.starts_with(bearer)) {
            if (const auto session = state.open_session(authorization.substr(bearer.size())))
                res.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=" + *session +
                                                 "; Path=/; HttpOnly; SameSite=Lax");
        }
        res.set_header("Cache-Control", "no-store");
        res.set_redirect(local_path(req.has_param("next") ? req.get_param_value("next") : "/"));
    });
}

void end_session(httplib::Response& res) {
    // Max-Age=0 makes the browser drop the cookie. The path must equal the one used when it was
    // set, or the browser would keep the original.
    res.set_header("Set-Cookie",
                   std::string(SESSION_COOKIE) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
    send_json(res, 200, {{"ok", true}});
}

void install_site(httplib::Server& server, SiteState& state, const Options& options) {
    server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        send_page(res, 200, start_page(session_player(state, req)));
    });
    // Nobody being logged in is a normal answer here: status 200 with a null user, where the
    // ticket route gives 401.
    server.Get("/api/auth/me", [&](const httplib::Request& req, httplib::Response& res) {
        const auto player = session_player(state, req);
        send_json(res, 200, {{"user", player ? json{{"name", *player}} : json(nullptr)}});
    });
    server.Get("/api/play/ticket", [&](const httplib::Request& req, httplib::Response& res) {
        // Comes before the session check, so the switch gives 503 to everyone, logged in or not.
        if (options.tickets_fail)
            return send_json(res, 503, {{"error", "tickets are off for a test"}});
        const auto player = session_player(state, req);
        if (!player) return send_json(res, 401, {{"error", "not logged in"}});
        // The ticket is a fresh random text on each request and is not recorded in the state.
        send_json(res, 200, {{"ticket", random_id()}, {"player", *player}});
    });
    server.Post("/api/auth/logout/", [&](const httplib::Request& req, httplib::Response& res) {
        // Logging out without a session, or twice, still clears the cookie and answers 200.
        if (const auto session = cookie_session(req)) state.close_session(*session);
        end_session(res);
    });
    server.Post("/api/auth/delete/", [&](const httplib::Request& req, httplib::Response& res) {
        // The player to delete comes from the session and not from the request body, so a browser
        // can delete just the account it is logged in to.
        if (const auto player = session_player(state, req)) state.delete_player(*player);
        end_session(res);
    });
}

}  // namespace

void install_routes(httplib::Server& server, SiteState& state, const Options& options) {
    install_login(server, state, options);
    install_app_auth(server, state, options);
    install_hand_off(server, state);
    install_site(server, state, options);
    if (options.channel) server.set_mount_point("/channel", options.channel->string());
}

}  // namespace ov::devsite
