/*
 * Logs a user in through their browser: a loopback listener receives the browser's callback, and
 * the code it carries is traded with the site for a session. start_browser_login must run first,
 * since the listener's port and the proof key's challenge both go into the address to open.
 * wait_for_login_callback then serves connections one after another on the calling thread until
 * one asks for the callback target, whose parameters decide the outcome. Accepting and reading
 * share one cancel flag and one end time, so a slow peer cannot hold up either.
 */
#include "auth/browser_login.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>

#include "auth/app_auth.hpp"
#include "auth/login_callback.hpp"
#include "auth/proof_key.hpp"
#include "core/utf8_text.hpp"

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// Both the pause between empty accepts and the longest single wait for data, so a cancel is
// noticed after about this long.
constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// The whole request of one connection, however it trickles in.
constexpr std::chrono::milliseconds REQUEST_LIMIT{5'000};
// The target stands on the first line of an HTTP request, so headers cut off by a full buffer are
// not missed.
constexpr std::size_t REQUEST_BUFFER_BYTES = 8'192;

constexpr std::string_view NOT_FINISHED = "The login did not finish. Try again.";
constexpr std::string_view TOO_LONG = "The login took too long. Try again.";

// What ends the whole wait, checked at every poll, also while a connection is being served.
struct WaitEnd {
    // A reference, so that a cancel set on another thread is seen; the flag must outlive the wait.
    const std::atomic<bool>& cancel;
    Clock::time_point give_up;

    std::optional<Error> reached() const {
        if (cancel.load()) return Error("cancelled");
        if (Clock::now() > give_up) return Error(std::string(TOO_LONG));
        return std::nullopt;
    }
};

// Up to the end of the header block, the peer's close, a failed receive, the connection's
// deadline or a full buffer: whatever arrived by then. An error when the whole wait ends first.
Result<std::string> read_request(platform::TcpConnection& connection, const WaitEnd& end) {
    // Fixed once per connection: bytes that trickle in do not extend it.
    const auto deadline = Clock::now() + REQUEST_LIMIT;
    std::array<char, REQUEST_BUFFER_BYTES> buffer{};
    std::size_t used = 0;
    while (used < buffer.size()) {
        if (auto over = end.reached()) return fail(std::move(*over));
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as zero and ending
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        auto readable = connection.wait_readable(std::min(left, POLL_INTERVAL));
        if (!readable) break;
        // Nothing arrived in this slice; go round to check the cancel flag and both time limits
        // again.
        if (!*readable) continue;
        auto got = connection.receive(std::span(buffer).subspan(used));
        if (!got || *got == 0) break;
        used += *got;
        // Searches everything received so far, because the blank line may be split between two
        // receives.
        if (std::string_view(buffer.data(), used).find("\r\n\r\n") != std::string_view::npos) break;
    }
    return std::string(buffer.data(), used);
}

// Answers one connection. The callback's parameters when it was the callback; nullopt when it
// asked for anything else (the wait goes on).
Result<std::optional<CallbackParams>> serve(platform::TcpConnection connection,
                                            const WaitEnd& end) {
    // On some platforms an accepted connection inherits the listener's non-blocking mode.
    if (auto blocking = connection.set_blocking(); !blocking) return fail(blocking.error());
    // A backstop only: every receive follows a poll that found data.
    if (auto limit = connection.set_receive_limit(REQUEST_LIMIT); !limit)
        return fail(limit.error());
    auto received = read_request(connection, end);
    if (!received) return fail(received.error());
    const std::string request = valid_utf8(*received);
    const auto target = request_target(request);
    if (!target || !is_callback_target(*target)) {
        (void)connection.send_all(NOT_FOUND_RESPONSE);
        // A success holding nothing, unlike an error, which would end the whole wait.
        return std::optional<CallbackParams>();
    }
    // The page goes out before the exchange, so it can tell only whether a code arrived, not
    // whether the site accepts it.
    CallbackParams params = callback_params(*target);
    (void)connection.send_all(result_page_response(find_param(params, "code") != nullptr));
    return std::optional<CallbackParams>(std::move(params));
}

// The verifier goes along with the code to match the challenge sent in the login address. A 401
// becomes the general "did not finish" text, while other failures keep their own.
Result<AppSession> exchange_code(std::string_view site, const std::string& code,
                                 const std::string& verifier) {
    AuthRequest request;
    request["code"] = code;
    request["verifier"] = verifier;
    auto result = post_app_auth(site, request);
    if (auto* failed = std::get_if<AuthFailed>(&result)) return fail(failed->error);
    if (std::holds_alternative<AuthUnauthorized>(result)) return fail(std::string(NOT_FINISHED));
    return read_session_answer(std::get<AuthAnswer>(result).document);
}

// An "error" parameter wins over a "code", and then no request is made to the site.
Result<AppSession> decide(std::string_view site, const CallbackParams& params,
                          const std::string& verifier) {
    if (const std::string* error = find_param(params, "error")) {
        if (*error == "off") return fail("Logging in is off on the server right now.");
        if (*error == "banned") return fail("This account is banned.");
        return fail(std::string(NOT_FINISHED));
    }
    if (const std::string* code = find_param(params, "code"))
        return exchange_code(site, *code, verifier);
    return fail(std::string(NOT_FINISHED));
}

}  // namespace

// Port 50123 and challenge "abc" give "/api/auth/login/?app=50123&ch=abc&next=/" after the site.
// The challenge is not escaped, so it must hold only characters that may stand in a query.
std::string login_address(std::string_view site, std::uint16_t port, std::string_view challenge,
                          bool join) {
    while (site.ends_with('/'))
        site.remove_suffix(1);
    std::string url(site);
    url += "/api/auth/login/?app=" + std::to_string(port) + "&ch=" + std::string(challenge) +
           "&next=/";
    if (join) url += "&join=1";
    return url;
}

Result<BrowserLogin> start_browser_login(std::string_view site, bool join) {
    auto listener = platform::TcpListener::bind_loopback();
    if (!listener) return fail(listener.error().with_context("listen on 127.0.0.1"));
    // Lets accept return empty-handed, so the wait can poll for a cancel between connections.
    if (auto non_blocking = listener->set_non_blocking(); !non_blocking)
        return fail(non_blocking.error());
    const auto port = listener->local_port();
    if (!port) return fail(port.error());
    auto key = new_proof_key();
    if (!key) return fail(key.error());
    // The listener moves into the result and stays open, so a callback that comes before the wait
    // starts can queue.
    return BrowserLogin{std::move(key->verifier), login_address(site, *port, key->challenge, join),
                        std::move(*listener)};
}

Result<AppSession> wait_for_login_callback(std::string_view site, BrowserLogin& login,
                                           const std::atomic<bool>& cancel,
                                           std::chrono::milliseconds time_limit) {
    // The time limit counts from this call, not from when the login was started.
    const WaitEnd end{cancel, Clock::now() + time_limit};
    if (cancel.load()) return fail("cancelled");
    while (true) {
        if (Clock::now() > end.give_up) return fail(std::string(TOO_LONG));
        auto accepted = login.listener.accept();
        if (!accepted) return fail(accepted.error());
        if (!*accepted) {
            std::this_thread::sleep_for(POLL_INTERVAL);
        } else {
            auto served = serve(std::move(**accepted), end);
            if (!served) return fail(served.error());
            // The first callback settles the login, even when it carries an error; after other
            // requests the loop accepts again without a pause.
            if (*served) return decide(site, **served, login.verifier);
        }
        if (cancel.load()) return fail("cancelled");
    }
}

}  // namespace ov
