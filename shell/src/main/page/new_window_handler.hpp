#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/log_sink.hpp"
#include "platform/web_view.hpp"

namespace ov {

// The web view's new-window handler. A site address goes to the main view. Any other web
// address goes to the system browser, but only when the player asked for it (a click or a key)
// and never more than once a second, so that no page or frame can start browsers on its own;
// the others are dropped with a log line (one a second at most, so that a page cannot fill the
// log either). Addresses that are not web addresses are denied without a trace. Main thread.
class NewWindowHandler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds BROWSER_INTERVAL{1};

    struct Actions {
        std::function<void(std::string url)> show_in_main_view;       // posts Navigate
        std::function<void(const std::string& url)> open_in_browser;  // open_in_browser
        LogSink log;
    };

    NewWindowHandler(std::string site, Actions actions);

    void handle(const platform::NewWindowRequest& request, Clock::time_point now);

private:
    void drop(const std::string& reason, const std::string& url, Clock::time_point now);

    std::string m_site;
    Actions m_actions;
    std::optional<Clock::time_point> m_last_opened;
    std::optional<Clock::time_point> m_last_drop_logged;
};

}  // namespace ov
