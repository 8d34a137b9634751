#include <glib.h>

#include <utility>

#include "platform/main_event_loop.hpp"
#include "platform/task_queue.hpp"

namespace ov::platform {

namespace {

using QueueRef = std::shared_ptr<TaskQueue>;

// Runs on the loop's thread, and stays attached while more tasks wait.
gboolean drain_queue(gpointer data) {
    return run_queued(**static_cast<QueueRef*>(data)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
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
        const Queued queued = enqueue(*m_queue, std::move(task));
        if (queued == Queued::wake_loop) wake_loop(m_queue);
        return queued != Queued::dropped;
    }

private:
    QueueRef m_queue;
};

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
