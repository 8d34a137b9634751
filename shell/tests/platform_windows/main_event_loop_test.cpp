// The event loop on Windows: a GetMessageW loop, which also serves the thread's other windows
// and leaves nothing behind for the message loops that follow it on the thread.
#include "platform/main_event_loop.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace ov::platform {
namespace {

// quit() posts WM_QUIT, so that a modal loop (a window being moved, say) running a task ends
// too. Left in the thread's queue, it would end the next message loop there at once: another
// event loop's, or that of a dialog shown after this one ended.
TEST(WindowsEventLoop, LeavesNoQuitMessageOnItsThread) {
    for (const bool quit_before_run : {false, true}) {
        SCOPED_TRACE(quit_before_run ? "quit before run" : "quit by a task");
        auto loop = make_main_event_loop();
        if (quit_before_run)
            loop->quit(1);
        else
            loop->poster()->post([&] { loop->quit(1); });
        EXPECT_EQ(loop->run(), 1);
        MSG left{};
        EXPECT_FALSE(::PeekMessageW(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            << "a quit message with status " << left.wParam;
    }
}

// The window's own messages (input, painting, timers) reach its procedures through the same
// loop as the posted tasks: here a timer of the thread's.
TEST(WindowsEventLoop, ServesTheThreadsOtherMessages) {
    static EventLoop* running = nullptr;
    auto loop = make_main_event_loop();
    running = loop.get();
    const UINT_PTR timer =
        ::SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) { running->quit(4); });
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(loop->run(), 4);
    ::KillTimer(nullptr, timer);
    running = nullptr;
}

}  // namespace
}  // namespace ov::platform
