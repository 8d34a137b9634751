#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "auth/session_ops.hpp"
#include "main/state/event_proxy.hpp"
#include "main/state/shell_event.hpp"

namespace ov {

// Runs the job on a detached thread of its own (default stack, no name), never joined. When no
// thread can be created the shell stops: "failed to spawn thread" on standard error, status 1.
void start_job(std::function<void()> job);

// One renewal of the kept token; posts one RenewResult.
void start_renewal_job(EventProxy proxy, SessionOps ops, std::string site, std::string token);

// One browser login; posts BrowserOpened once it listens, then LoginDone or LoginFailed (the
// error's long form, "cancelled" when the flag ended it); or LoginFailed alone.
void start_browser_login_job(EventProxy proxy, SessionOps ops, std::string site, bool join,
                             CancelFlag cancel);

// Waits `seconds` demo seconds of `second` each (from when it starts), then posts the event once.
void start_demo_job(EventProxy proxy, std::uint64_t seconds, std::chrono::milliseconds second,
                    ShellEvent event);

// Start-up's demo timer: "quit" after `seconds`.
void start_demo_quit_job(EventProxy proxy, std::uint64_t seconds,
                         std::chrono::milliseconds second = std::chrono::seconds(1));

}  // namespace ov
