#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/window.hpp"

namespace ov::platform {

// The window's handle, shared with the framebuffers made for it: null once the window is gone,
// so that either side may go first.
struct WindowHandle {
    HWND hwnd = nullptr;
};

// The main window on Windows: a top-level Win32 window of the thread that runs the event loop.
// Its events reach on_event from the window procedure, on that thread, once it is built.
class Win32MainWindow final : public Window {
public:
    static Result<std::unique_ptr<Win32MainWindow>> create(
        std::function<void(WindowEvent)> on_event);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    PhysicalSize client_size() const override;
    double scale_factor() const override;
    bool minimised() const override;
    void request_redraw() override;
    void focus() override;
    void unminimise() override;
    void set_always_on_top(bool on) override;
    Result<std::unique_ptr<Framebuffer>> create_framebuffer() override;

    HWND hwnd() const { return m_handle->hwnd; }
    // Called after the window took the keyboard focus: the web view hands it on to its page.
    void set_on_focus(std::function<void()> on_focus) { m_on_focus = std::move(on_focus); }

private:
    explicit Win32MainWindow(std::function<void(WindowEvent)> on_event);
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void emit(WindowEvent event);
    void paint();

    std::function<void(WindowEvent)> m_on_event;
    std::function<void()> m_on_focus;
    std::shared_ptr<WindowHandle> m_handle;
    PhysicalSize m_last_size;
    bool m_built = false;  // events wait until create() has returned the window
};

}  // namespace ov::platform
