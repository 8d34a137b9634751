#pragma once

#include <functional>
#include <memory>

#include "main/state/shell_event.hpp"
#include "platform/event_loop.hpp"

namespace ov {

// Posts ShellEvents to the main event loop from any thread. Copies (one per job) share the loop
// and the handler; events arrive on the loop's thread in the order in which they were sent.
class EventProxy {
public:
    explicit EventProxy(std::shared_ptr<platform::TaskPoster> poster);

    // Queues the event and wakes the loop; false (the event dropped) once the loop has ended.
    // Never blocks for longer than a queue insertion.
    bool send(ShellEvent event) const;

    // Main thread only, before the loop runs: the function that receives every event that this
    // proxy and its copies send. Events that arrive while none is bound are dropped.
    void bind(std::function<void(ShellEvent)> handler);

private:
    struct Target {
        std::function<void(ShellEvent)> handler;  // read and written on the loop's thread only
    };
    std::shared_ptr<platform::TaskPoster> m_poster;
    std::shared_ptr<Target> m_target;
};

}  // namespace ov
