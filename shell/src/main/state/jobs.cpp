#include "main/state/jobs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace ov {

namespace {

[[noreturn]] void stop_on_spawn_failure() {
    std::fflush(stdout);
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    // Detached jobs may be running: leave without running static destructors under them.
    std::_Exit(1);
}

// Sleeps seconds × second without overflowing: a wait too long to count is endless.
void sleep_demo_seconds(std::uint64_t seconds, std::chrono::milliseconds second) {
    using Rep = std::chrono::milliseconds::rep;
    const auto unit = static_cast<std::uint64_t>(std::max<Rep>(second.count(), 0));
    if (unit != 0 && seconds > static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / unit) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<Rep>(seconds * unit)));
}

}  // namespace

void start_job(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        stop_on_spawn_failure();
    }
}

void start_renewal_job(EventProxy proxy, SessionOps ops, std::string site, std::string token) {
    start_job([proxy = std::move(proxy), ops = std::move(ops), site = std::move(site),
               token = std::move(token)] {
        (void)proxy.send(RenewResult{ops.renew_session(site, token)});
    });
}

void start_browser_login_job(EventProxy proxy, SessionOps ops, std::string site, bool join,
                             CancelFlag cancel) {
    start_job([proxy = std::move(proxy), ops = std::move(ops), site = std::move(site), join,
               cancel = std::move(cancel)] {
        auto result = ops.browser_login(site, join, cancel, [&proxy](const std::string& url) {
            (void)proxy.send(BrowserOpened{url});
        });
        if (result)
            (void)proxy.send(LoginDone{std::move(*result)});
        else
            (void)proxy.send(LoginFailed{result.error().long_form()});
    });
}

void start_demo_job(EventProxy proxy, std::uint64_t seconds, std::chrono::milliseconds second,
                    ShellEvent event) {
    start_job([proxy = std::move(proxy), seconds, second, event = std::move(event)] {
        sleep_demo_seconds(seconds, second);
        (void)proxy.send(event);
    });
}

void start_demo_quit_job(EventProxy proxy, std::uint64_t seconds,
                         std::chrono::milliseconds second) {
    start_demo_job(std::move(proxy), seconds, second, Command{"quit"});
}

}  // namespace ov
