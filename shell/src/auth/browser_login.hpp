#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/app_session.hpp"
#include "core/error.hpp"
#include "platform/loopback_socket.hpp"

namespace ov {

// A started browser login, owned by the login job until its wait ends.
struct BrowserLogin {
    std::string verifier;            // kept in memory only; sent only in the code exchange
    std::string login_url;           // opened in the system browser
    platform::TcpListener listener;  // 127.0.0.1, a port of the system's choice, non-blocking
};

// The longest wait for the browser's callback.
inline constexpr std::chrono::milliseconds LOGIN_TIME_LIMIT{600'000};

// The site's login address: the origin without trailing "/" + "/api/auth/login/?app={port}
// &ch={challenge}&next=/", and "&join=1" for a player who is creating an account.
std::string login_address(std::string_view site, std::uint16_t port, std::string_view challenge,
                          bool join);

// Opens the loopback listener and draws a fresh proof key.
Result<BrowserLogin> start_browser_login(std::string_view site, bool join);

// Serves the listener until the browser calls back on "/done", then trades the code (with the
// verifier) for a session. Ends with "cancelled" within one poll (100 ms) of the flag being set,
// and at the time limit, also while a connection is being served; each connection has 5 s for
// its whole request, so a slow client delays the callback behind it by that much at most. Blocking:
// the login job's thread only. The listener stays open: the caller closes it.
Result<AppSession> wait_for_login_callback(std::string_view site, BrowserLogin& login,
                                           const std::atomic<bool>& cancel,
                                           std::chrono::milliseconds time_limit = LOGIN_TIME_LIMIT);

}  // namespace ov
