#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "auth/app_session.hpp"
#include "core/error.hpp"

namespace ov {

// A browser login's cancel flag: set by the state machine, polled by the login job.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The blocking session operations that the background jobs run, on their own threads.
struct SessionOps {
    // Trades a kept token for a new session at the site's app authentication endpoint.
    std::function<RenewOutcome(const std::string& site, const std::string& token)> renew_session;
    // A whole browser login: opens the loopback listener and calls on_listening with the login
    // address (only when listening started), waits for the callback or the cancel flag, closes
    // the listener, and returns the session or the error ("cancelled" when cancelled).
    std::function<Result<AppSession>(
        const std::string& site, bool join, const CancelFlag& cancel,
        const std::function<void(const std::string& login_url)>& on_listening)>
        browser_login;
};

}  // namespace ov
