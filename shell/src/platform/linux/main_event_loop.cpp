#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

#include "platform/main_event_loop.hpp"

namespace ov::platform {

namespace {

// The tasks posted to one loop. Posters on any thread append under the mutex; the loop's thread
// takes them out one at a time. Once closed, nothing is accepted and nothing more runs.
struct TaskQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool open = true;
    bool wake_pending = false;  // an idle source is attached and will drain the queue
};

using QueueRef = std::shared_ptr<TaskQueue>;

std::function<void()> take_next(TaskQueue& queue) {
    std::lock_guard lock(queue.mutex);
    if (!queue.open || queue.tasks.empty()) return {};
    auto task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    return task;
}

// Runs on the loop's thread. Runs at most the tasks that were queued when it started, so that
// the window's own events get their turn between batches, and stays attached while more wait.
gboolean drain_queue(gpointer data) {
    TaskQueue& queue = **static_cast<QueueRef*>(data);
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
    if (queue.open && !queue.tasks.empty()) return G_SOURCE_CONTINUE;
    queue.wake_pending = false;
    return G_SOURCE_REMOVE;
}

void release_queue_ref(gpointer data) {
    delete static_cast<QueueRef*>(data);
}

// g_idle_add is safe from any thread and wakes the context. g_main_context_invoke is not used:
// called from a worker it may run the task right there, on the worker.
void wake_loop(const QueueRef& queue) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain_queue, new QueueRef(queue), release_queue_ref);
}

class QueuePoster final : public TaskPoster {
public:
    explicit QueuePoster(QueueRef queue) : m_queue(std::move(queue)) {}

    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(m_queue->mutex);
            if (!m_queue->open) return false;
            m_queue->tasks.push_back(std::move(task));
            if (m_queue->wake_pending) return true;
            m_queue->wake_pending = true;
        }
        wake_loop(m_queue);
        return true;
    }

private:
    QueueRef m_queue;
};

void close_queue(TaskQueue& queue) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue.mutex);
        queue.open = false;
        dropped.swap(queue.tasks);
    }
    // The dropped tasks are destroyed here, outside the lock.
}

class MainEventLoop final : public EventLoop {
public:
    MainEventLoop()
        : m_queue(std::make_shared<TaskQueue>()),
          m_poster(std::make_shared<QueuePoster>(m_queue)),
          m_loop(g_main_loop_new(nullptr, FALSE)) {}

    ~MainEventLoop() override {
        close_queue(*m_queue);
        g_main_loop_unref(m_loop);
    }

    MainEventLoop(const MainEventLoop&) = delete;
    MainEventLoop& operator=(const MainEventLoop&) = delete;

    int run() override {
        if (!m_quit) g_main_loop_run(m_loop);
        return m_status;
    }

    void quit(int status) override {
        if (m_quit) return;
        m_quit = true;
        m_status = status;
        close_queue(*m_queue);
        g_main_loop_quit(m_loop);
    }

    std::shared_ptr<TaskPoster> poster() override { return m_poster; }

private:
    QueueRef m_queue;
    std::shared_ptr<QueuePoster> m_poster;
    GMainLoop* m_loop;
    bool m_quit = false;
    int m_status = 0;
};

}  // namespace

std::unique_ptr<EventLoop> make_main_event_loop() {
    return std::make_unique<MainEventLoop>();
}

}  // namespace ov::platform
