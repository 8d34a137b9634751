#pragma once

#include <functional>
#include <memory>

namespace ov::platform {

// Posts tasks to an event loop from any thread. Copies share the loop. Tasks run on the loop's
// thread one at a time, in posting order.
class TaskPoster {
public:
    virtual ~TaskPoster() = default;
    // Queues the task and wakes the loop; false (the task dropped) once the loop has ended.
    // Never blocks for longer than a queue insertion.
    virtual bool post(std::function<void()> task) = 0;
};

// The main thread's event loop (the window library's loop on a desktop).
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs on the calling thread until quit(); returns the status given to quit().
    virtual int run() = 0;
    // Ends the loop after the task that is running; later posts return false.
    virtual void quit(int status) = 0;
    // The thread-safe poster of this loop; it outlives the loop and then refuses tasks.
    virtual std::shared_ptr<TaskPoster> poster() = 0;
};

}  // namespace ov::platform
