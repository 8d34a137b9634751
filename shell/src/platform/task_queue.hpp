#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace ov::platform {

// The tasks posted to one event loop. Posters on any thread append under the mutex; the loop's
// thread takes them out one at a time. Once closed, nothing is accepted and nothing more runs.
// The loop is woken once per batch: wake_pending says a wake-up is on its way.
struct TaskQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool open = true;
    bool wake_pending = false;
};

enum class Queued { dropped, wake_loop, loop_already_woken };

// Appends the task; dropped once the queue is closed. wake_loop: the caller wakes the loop.
Queued enqueue(TaskQueue& queue, std::function<void()> task);

// On the loop's thread: runs at most the tasks that were queued when it started, so that the
// window's own events get their turn between batches. True when more wait (the wake-up stays
// pending and the caller runs again); false once none wait.
bool run_queued(TaskQueue& queue);

// Closes the queue and drops the tasks still in it.
void close_queue(TaskQueue& queue);

}  // namespace ov::platform
