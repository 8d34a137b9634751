/*
 * Sorts new-window requests between the main view, the system browser and a drop. Two separate
 * times, the last opening and the last logged drop, limit how often each may happen.
 */
#include "main/page/new_window_handler.hpp"

#include <utility>

#include "main/page/web_view_rules.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

using Clock = NewWindowHandler::Clock;

// False while nothing has happened yet. After an opening at 0 s, a request at 0.4 s is within the
// interval and one at exactly 1 s is not.
bool within_interval(const std::optional<Clock::time_point>& last, Clock::time_point now) {
    return last && now - *last < NewWindowHandler::BROWSER_INTERVAL;
}

}  // namespace

NewWindowHandler::NewWindowHandler(std::string site, Actions actions)
    : m_site(std::move(site)), m_actions(std::move(actions)) {}

void NewWindowHandler::handle(const platform::NewWindowRequest& request, Clock::time_point now) {
    if (new_window_target(request.url, m_site) == NewWindowTarget::MainView) {
        m_actions.show_in_main_view(request.url);
        return;
    }
    if (!is_browser_address(request.url)) return;
    if (!request.user_gesture) {
        drop("no click", request.url, now);
        return;
    }
    if (within_interval(m_last_opened, now)) {
        drop("one a second at most", request.url, now);
        return;
    }
    // Only a real opening moves this time, so dropped requests do not prolong the wait.
    m_last_opened = now;
    m_actions.open_in_browser(request.url);
}

void NewWindowHandler::drop(const std::string& reason, const std::string& url,
                            Clock::time_point now) {
    // One limit covers both reasons, so a drop for one can silence the line for the other.
    if (within_interval(m_last_drop_logged, now)) return;
    m_last_drop_logged = now;
    m_actions.log("browser: not opened (" + reason + "): " + url);
}

}  // namespace ov
