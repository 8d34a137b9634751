// The main window on Windows under a real window system (Wine's, on an X server): its size and
// limits, the events it hands the shell, and the operations bring_to_front is made of.
#include "platform/windows/ui/win32_main_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ov::platform {
namespace {

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        auto made = Win32MainWindow::create([this](WindowEvent event) { events.push_back(event); });
        ASSERT_TRUE(made) << made.error().long_form();
        window = std::move(*made);
    }

    // Sets the outer size, as the player dragging the frame would.
    void resize_outer(int width, int height) {
        ::SetWindowPos(window->hwnd(), nullptr, 0, 0, width, height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    std::unique_ptr<Win32MainWindow> window;
    std::vector<WindowEvent> events;
};

TEST_F(MainWindow, IsOakvaleShownAtOnceAt1600By900) {
    wchar_t title[32]{};
    ::GetWindowTextW(window->hwnd(), title, 32);
    EXPECT_EQ(std::wstring(title), L"Oakvale");
    EXPECT_TRUE(::IsWindowVisible(window->hwnd()));
    EXPECT_EQ(window->client_size(), (PhysicalSize{1600, 900}));
    EXPECT_EQ(window->scale_factor(), 1.0);
    EXPECT_TRUE(events.empty()) << "events of its own making before the shell had it";
}

TEST_F(MainWindow, IsNeverSmallerThan1024By600AndHasNoLargestSize) {
    resize_outer(300, 200);
    EXPECT_EQ(window->client_size(), (PhysicalSize{1024, 600}));
    resize_outer(1800, 1000);
    EXPECT_GT(window->client_size().width, 1600u);
}

TEST_F(MainWindow, HandsTheShellResizesCloseRequestsAndEscape) {
    resize_outer(1300, 800);
    const PhysicalSize resized = window->client_size();
    resize_outer(1300, 800);  // the same size again: no event
    ::SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    ::SendMessageW(window->hwnd(), WM_KEYDOWN, 'A', 0);
    ::SendMessageW(window->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    ::SendMessageW(window->hwnd(), WM_KEYDOWN, VK_ESCAPE, 1 << 30);  // a repeat

    const std::vector<WindowEvent> expected{WindowResized{resized}, WindowCloseRequested{},
                                            EscapePressed{}, EscapePressed{}};
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(events[i].index(), expected[i].index()) << "event " << i;
    EXPECT_EQ(std::get<WindowResized>(events[0]).size, resized);
    EXPECT_TRUE(::IsWindow(window->hwnd())) << "a close request closed the window by itself";
}

TEST_F(MainWindow, ARedrawRequestReachesTheShellAsARedraw) {
    window->request_redraw();
    ::UpdateWindow(window->hwnd());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RedrawRequested>(events[0]));
    RECT left{};
    EXPECT_FALSE(::GetUpdateRect(window->hwnd(), &left, FALSE)) << "the area was left unpainted";
}

TEST_F(MainWindow, IsRestoredFromMinimisedAndPutOnTopAndBack) {
    ::ShowWindow(window->hwnd(), SW_MINIMIZE);
    EXPECT_TRUE(window->minimised());
    window->unminimise();
    EXPECT_FALSE(window->minimised());
    EXPECT_EQ(window->client_size(), (PhysicalSize{1600, 900}));

    const auto topmost = [&] {
        return (::GetWindowLongPtrW(window->hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    };
    window->set_always_on_top(true);
    EXPECT_TRUE(topmost());
    window->set_always_on_top(false);
    EXPECT_FALSE(topmost());
}

TEST_F(MainWindow, TakesTheRectangleTheSystemSuggestsWhenItsDpiChanges) {
    RECT suggested{40, 30, 40 + 1500, 30 + 950};
    ::SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    ::GetWindowRect(window->hwnd(), &now);
    EXPECT_EQ(now.left, suggested.left);
    EXPECT_EQ(now.top, suggested.top);
    EXPECT_EQ(now.right, suggested.right);
    EXPECT_EQ(now.bottom, suggested.bottom);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<WindowResized>(events.back()));
}

}  // namespace
}  // namespace ov::platform
