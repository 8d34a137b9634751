/*
 * Runs a function later on a chosen thread by sending its address in a message to a window of that
 * thread. post_to puts the function on the heap, and the window procedure takes it back, calls it
 * and deletes it. Nothing runs until the thread's message loop dispatches the message.
 */
#include "dispatcher.hpp"

#include <memory>

namespace ov::webview2_standin {
namespace {

constexpr UINT run_work = WM_APP + 1;
constexpr wchar_t class_name[] = L"OvWebView2StandinDispatcher";

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_work) {
        const std::unique_ptr<std::function<void()>> work(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*work)();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

bool register_class() {
    // Initialised once even when several threads arrive together; registering the same class twice
    // would fail.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = dispatcher_procedure;
        window_class.hInstance = standin_module();
        window_class.lpszClassName = class_name;
        return ::RegisterClassExW(&window_class) != 0;
    }();
    return registered;
}

}  // namespace

HMODULE standin_module() {
    // Found by an address inside the module, without adding a reference, so nobody has to free the
    // handle.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&standin_module), &module);
    return module;
}

HWND this_thread_dispatcher() {
    thread_local HWND window = nullptr;
    // A failed creation leaves null, so the next call tries again.
    if (!window && register_class())
        window = ::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   standin_module(), nullptr);
    return window;
}

bool post_to(HWND dispatcher, std::function<void()> work) {
    auto queued = std::make_unique<std::function<void()>>(std::move(work));
    // On failure queued still owns the function and frees it.
    if (!dispatcher ||
        !::PostMessageW(dispatcher, run_work, 0, reinterpret_cast<LPARAM>(queued.get())))
        return false;
    queued.release();  // the window procedure owns it now
    return true;
}

bool post_here(std::function<void()> work) {
    return post_to(this_thread_dispatcher(), std::move(work));
}

}  // namespace ov::webview2_standin
