#include "platform/task_queue.hpp"

#include <utility>

namespace ov::platform {

namespace {

std::function<void()> take_next(TaskQueue& queue) {
    std::lock_guard lock(queue.mutex);
    if (!queue.open || queue.tasks.empty()) return {};
    auto task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    return task;
}

}  // namespace

Queued enqueue(TaskQueue& queue, std::function<void()> task) {
    std::lock_guard lock(queue.mutex);
    if (!queue.open) return Queued::dropped;
    queue.tasks.push_back(std::move(task));
    if (queue.wake_pending) return Queued::loop_already_woken;
    queue.wake_pending = true;
    return Queued::wake_loop;
}

bool run_queued(TaskQueue& queue) {
    std::size_t budget = 0;
    {
        std::lock_guard lock(queue.mutex);
        budget = queue.tasks.size();
    }
    for (; budget > 0; --budget) {
        auto task = take_next(queue);
        if (!task) break;
        task();
    }
    std::lock_guard lock(queue.mutex);
    if (queue.open && !queue.tasks.empty()) return true;
    queue.wake_pending = false;
    return false;
}

void close_queue(TaskQueue& queue) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue.mutex);
        queue.open = false;
        dropped.swap(queue.tasks);
    }
    // The dropped tasks are destroyed here, outside the lock.
}

}  // namespace ov::platform
