#include "platform/main_event_loop.hpp"

#include <windows.h>

#include <utility>

#include "platform/task_queue.hpp"

namespace ov::platform {

namespace {

// Posted to the loop's message-only window when tasks wait.
constexpr UINT WM_OV_TASKS = WM_APP + 1;
constexpr wchar_t WINDOW_CLASS[] = L"OakvaleTaskWindow";

// The queue and the message-only window that wakes the loop for it.
struct LoopQueue : TaskQueue {
    HWND window = nullptr;
};

using QueueRef = std::shared_ptr<LoopQueue>;

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_OV_TASKS) {
        // Posted again while more tasks wait, so that other messages get their turn.
        auto* queue = reinterpret_cast<LoopQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (queue != nullptr && run_queued(*queue)) ::PostMessageW(window, WM_OV_TASKS, 0, 0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND create_task_window(LoopQueue& queue) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = task_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS;
    ::RegisterClassExW(&window_class);  // fails harmlessly when already registered
    const HWND window = ::CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, window_class.hInstance, nullptr);
    if (window != nullptr)
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&queue));
    return window;
}

class QueuePoster final : public TaskPoster {
public:
    explicit QueuePoster(QueueRef queue) : m_queue(std::move(queue)) {}

    bool post(std::function<void()> task) override {
        const Queued queued = enqueue(*m_queue, std::move(task));
        if (queued == Queued::wake_loop) ::PostMessageW(m_queue->window, WM_OV_TASKS, 0, 0);
        return queued != Queued::dropped;
    }

private:
    QueueRef m_queue;
};

class MainEventLoop final : public EventLoop {
public:
    MainEventLoop()
        : m_queue(std::make_shared<LoopQueue>()), m_poster(std::make_shared<QueuePoster>(m_queue)) {
        m_queue->window = create_task_window(*m_queue);
    }

    ~MainEventLoop() override {
        close_queue(*m_queue);
        if (m_queue->window != nullptr) ::DestroyWindow(m_queue->window);
    }

    MainEventLoop(const MainEventLoop&) = delete;
    MainEventLoop& operator=(const MainEventLoop&) = delete;

    int run() override {
        MSG message{};
        while (!m_quit && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The WM_QUIT that quit() posted is still queued when the loop saw the quit first: it
        // goes, or it would end the thread's next message loop (a dialog's, say) at once.
        ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        return m_status;
    }

    void quit(int status) override {
        if (m_quit) return;
        m_quit = true;
        m_status = status;
        close_queue(*m_queue);
        // Ends a modal loop (a window being moved, say) that runs the task, as well as this one.
        ::PostQuitMessage(status);
    }

    std::shared_ptr<TaskPoster> poster() override { return m_poster; }

private:
    QueueRef m_queue;
    std::shared_ptr<QueuePoster> m_poster;
    bool m_quit = false;
    int m_status = 0;
};

}  // namespace

std::unique_ptr<EventLoop> make_main_event_loop() {
    return std::make_unique<MainEventLoop>();
}

}  // namespace ov::platform
