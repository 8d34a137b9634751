#include "platform/windows/ui/win32_main_window.hpp"

#include <utility>

#include "platform/windows/ui/gdi_framebuffer.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"OakvaleMainWindow";
constexpr DWORD STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD EX_STYLE = 0;
constexpr int DEFAULT_WIDTH = 1600;
constexpr int DEFAULT_HEIGHT = 900;
constexpr int MIN_WIDTH = 1024;
constexpr int MIN_HEIGHT = 600;
constexpr UINT BASE_DPI = USER_DEFAULT_SCREEN_DPI;  // 96: one logical pixel is one physical

// The outer size of a window whose client area is the given logical size at a DPI.
SIZE outer_size(int logical_width, int logical_height, UINT dpi) {
    RECT rect{0, 0, ::MulDiv(logical_width, static_cast<int>(dpi), BASE_DPI),
              ::MulDiv(logical_height, static_cast<int>(dpi), BASE_DPI)};
    ::AdjustWindowRectExForDpi(&rect, STYLE, FALSE, EX_STYLE, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

UINT window_dpi(HWND hwnd) {
    const UINT dpi = ::GetDpiForWindow(hwnd);
    return dpi == 0 ? BASE_DPI : dpi;
}

HICON application_icon(HINSTANCE instance, int size) {
    // The executable's first icon group; none in a program without one (a test's).
    return static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

bool register_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    // IDC_ARROW is a narrow text here (the build defines no UNICODE): the same number, wide.
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    window_class.hIcon = application_icon(instance, ::GetSystemMetrics(SM_CXICON));
    window_class.hIconSm = application_icon(instance, ::GetSystemMetrics(SM_CXSMICON));
    window_class.lpszClassName = WINDOW_CLASS;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Result<std::unique_ptr<Win32MainWindow>> Win32MainWindow::create(
    std::function<void(WindowEvent)> on_event) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!register_class(instance, procedure))
        return fail(last_windows_error().with_context("cannot register the main window's class"));
    std::unique_ptr<Win32MainWindow> window(new Win32MainWindow(std::move(on_event)));
    // Sized for the screen's DPI first, then again for the DPI of the monitor it landed on.
    const SIZE first = outer_size(DEFAULT_WIDTH, DEFAULT_HEIGHT, ::GetDpiForSystem());
    const HWND hwnd =
        ::CreateWindowExW(EX_STYLE, WINDOW_CLASS, L"Oakvale", STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          first.cx, first.cy, nullptr, nullptr, instance, window.get());
    if (hwnd == nullptr)
        return fail(last_windows_error().with_context("cannot create the main window"));
    const SIZE size = outer_size(DEFAULT_WIDTH, DEFAULT_HEIGHT, window_dpi(hwnd));
    ::SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd, SW_SHOWDEFAULT);
    ::UpdateWindow(hwnd);
    window->m_last_size = window->client_size();
    window->m_built = true;
    return window;
}

Win32MainWindow::Win32MainWindow(std::function<void(WindowEvent)> on_event)
    : m_on_event(std::move(on_event)), m_handle(std::make_shared<WindowHandle>()) {}

Win32MainWindow::~Win32MainWindow() {
    const HWND hwnd = m_handle->hwnd;
    m_handle->hwnd = nullptr;
    if (hwnd == nullptr) return;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
}

PhysicalSize Win32MainWindow::client_size() const {
    RECT rect{};
    if (!::GetClientRect(hwnd(), &rect)) return {};
    return {static_cast<std::uint32_t>(rect.right - rect.left),
            static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

double Win32MainWindow::scale_factor() const {
    return static_cast<double>(window_dpi(hwnd())) / BASE_DPI;
}

bool Win32MainWindow::minimised() const {
    return ::IsIconic(hwnd()) != 0;
}

void Win32MainWindow::request_redraw() {
    ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void Win32MainWindow::focus() {
    ::SetForegroundWindow(hwnd());
    ::SetFocus(hwnd());
}

void Win32MainWindow::unminimise() {
    if (::IsIconic(hwnd())) ::ShowWindow(hwnd(), SW_RESTORE);
}

void Win32MainWindow::set_always_on_top(bool on) {
    ::SetWindowPos(hwnd(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Result<std::unique_ptr<Framebuffer>> Win32MainWindow::create_framebuffer() {
    return make_gdi_framebuffer(m_handle);
}

void Win32MainWindow::emit(WindowEvent event) {
    if (m_built && m_on_event) m_on_event(std::move(event));
}

LRESULT CALLBACK Win32MainWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32MainWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_handle->hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (message == WM_GETMINMAXINFO) {
        // Sent before WM_NCCREATE too: it needs nothing of the window's own.
        const SIZE least = outer_size(MIN_WIDTH, MIN_HEIGHT, window_dpi(hwnd));
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {least.cx, least.cy};
        return 0;
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            emit(WindowCloseRequested{});
            return 0;  // the shell decides when the process ends
        case WM_KEYDOWN:
            if (wparam == VK_ESCAPE) emit(EscapePressed{});
            break;
        case WM_SIZE:
            if (const PhysicalSize size = client_size(); size != m_last_size && m_built) {
                m_last_size = size;
                emit(WindowResized{size});
            }
            return 0;
        case WM_DPICHANGED: {
            const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top,
                           suggested.right - suggested.left, suggested.bottom - suggested.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (m_on_focus) m_on_focus();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers the whole area
        case WM_PAINT:
            paint();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd(), message, wparam, lparam);
}

void Win32MainWindow::paint() {
    // A frame presented while the shell handles the redraw validates the area; whatever is
    // left (no game view, or a failed frame) is painted black.
    emit(RedrawRequested{});
    PAINTSTRUCT paint{};
    const HDC dc = ::BeginPaint(hwnd(), &paint);
    if (dc != nullptr)
        ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::EndPaint(hwnd(), &paint);
}

}  // namespace ov::platform
