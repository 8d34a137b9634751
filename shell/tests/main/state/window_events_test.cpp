#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace ov::test {
namespace {

using Strings = std::vector<std::string>;

struct ResizeCase {
    std::uint32_t width, height;
    double scale;
    double logical_width, logical_height;
};

TEST(WindowEvents, ResizeSetsLogicalBoundsAndResizesTheGameViewEvenWhenHidden) {
    const ResizeCase cases[] = {
        {1000, 700, 1.25, 800, 560},
        {1920, 1080, 1.0, 1920, 1080},
        {3000, 1800, 2.0, 1500, 900},
        {0, 0, 1.5, 0, 0},
    };
    for (const auto& c : cases) {
        ShellHarness shell;
        shell.window.scale = c.scale;
        shell.window_event(platform::WindowResized{{c.width, c.height}});
        ASSERT_TRUE(shell.web_view.bounds.has_value());
        EXPECT_EQ(*shell.web_view.bounds,
                  (platform::LogicalRect{0, 0, c.logical_width, c.logical_height}))
            << c.width << "x" << c.height << " at " << c.scale;
        EXPECT_EQ(shell.game_view.calls,
                  Strings{"resize: " + std::to_string(c.width) + "x" + std::to_string(c.height)});
    }
}

TEST(WindowEvents, CloseEndsTheLoopWithStatusZeroAndLaterEventsDoNothing) {
    ShellHarness shell;
    shell.window_event(platform::WindowCloseRequested{});
    EXPECT_EQ(shell.state->exit_status, 0);
    EXPECT_EQ(run_event_loop(*shell.state), 0);

    shell.window_event(platform::WindowResized{{800, 600}});
    shell.send(Navigate{"https://site.test/x"});
    EXPECT_TRUE(shell.web_view.calls.empty());
    EXPECT_TRUE(shell.game_view.calls.empty());
}

TEST(WindowEvents, EscapeAndRedrawDoNothingWhileTheGameViewIsHidden) {
    ShellHarness shell;
    shell.enter_site();
    shell.window_event(platform::EscapePressed{});
    shell.window_event(platform::RedrawRequested{});
    // Whatever Escape might have posted is handled before this check runs.
    EXPECT_TRUE(shell.run_until([] { return true; }));
    EXPECT_TRUE(shell.game_view.calls.empty());
    EXPECT_TRUE(shell.web_view.calls.empty());
    EXPECT_TRUE(shell.state->log_lines.empty());
}

TEST(WindowEvents, EscapeWhileTheGameViewShowsEndsItThroughAPostedCommand) {
    ShellHarness shell;
    shell.enter_site();
    shell.page(R"({"t":"play","opts":{}})");
    shell.page(R"({"t":"ticket","id":1,"status":200,"body":{"ticket":"t1"}})");
    ASSERT_TRUE(shell.state->game_view_on);
    shell.window_event(platform::RedrawRequested{});
    EXPECT_EQ(shell.game_view.calls.back(), "paint");

    shell.web_view.calls.clear();
    shell.window_event(platform::EscapePressed{});
    EXPECT_TRUE(shell.state->game_view_on) << "the end comes as an event of its own";
    EXPECT_TRUE(shell.run_until([&] { return !shell.state->game_view_on; }));

    EXPECT_EQ(shell.game_view.calls.back(), "stop");
    EXPECT_EQ(shell.web_view.calls,
              (Strings{"visible: true", "script: window.ovNative._emit({t:'game-end'})"}));
    EXPECT_EQ(shell.state->log_lines.back(), "game view: stopped (menus back)");
}

}  // namespace
}  // namespace ov::test
