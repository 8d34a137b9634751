#include "main/state/event_proxy.hpp"

#include <utility>

namespace ov {

EventProxy::EventProxy(std::shared_ptr<platform::TaskPoster> poster)
    : m_poster(std::move(poster)), m_target(std::make_shared<Target>()) {}

bool EventProxy::send(ShellEvent event) const {
    return m_poster->post([target = m_target, event = std::move(event)]() mutable {
        if (target->handler) target->handler(std::move(event));
    });
}

void EventProxy::bind(std::function<void(ShellEvent)> handler) {
    m_target->handler = std::move(handler);
}

}  // namespace ov
