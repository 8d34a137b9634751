// The main window on a real X server: its size and events, and the game view painted into it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop.hpp"
#include "game_view/game_view.hpp"

namespace ov {
namespace {

using platform::PhysicalSize;
using platform::WindowEvent;
using platform::WindowResized;

constexpr std::size_t RESIZED = 0;
constexpr std::size_t CLOSE = 1;
constexpr std::size_t ESCAPE = 2;
constexpr std::size_t REDRAW = 3;

// Searches from the newest event back, since a window may report several sizes on its way to the
// final one. Without any resize it returns a default PhysicalSize, which matches none of the
// expected sizes, so a wait simply goes on.
PhysicalSize last_resize(const std::vector<WindowEvent>& events) {
    for (auto event = events.rbegin(); event != events.rend(); ++event)
        if (const auto* resized = std::get_if<WindowResized>(&*event)) return resized->size;
    return {};
}

// Returns the colour as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456. A fourth
// channel is ignored. Nothing checks x and y here, so the caller must keep them inside the image.
std::uint32_t pixel_at(GdkPixbuf* pixbuf, int x, int y) {
    // Rows may be padded, so the row offset uses the row stride and not width times channels. With
    // a stride of 3072 and 3 channels, x 500 and y 2 lie at byte 6144 + 1500 = 7644.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

TEST(MainWindow, OpensAt1600By900AndReportsResizesInPhysicalPixels) {
    test::Desktop desktop;
    GtkWidget* toplevel = desktop.toplevel();
    ASSERT_NE(toplevel, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(toplevel));
    // The size comes in through events, so it is waited for and not read straight after
    // construction.
    ASSERT_TRUE(desktop.wait_for([&] {
        return last_resize(desktop.events) == PhysicalSize{1600, 900};
    })) << last_resize(desktop.events).width;
    EXPECT_EQ(desktop.window().client_size(), (PhysicalSize{1600, 900}));
    EXPECT_EQ(desktop.window().scale_factor(), 1.0);
    EXPECT_FALSE(desktop.window().minimised());

    // GTK takes logical pixels here. At the scale factor of 1 checked above they equal the
    // physical pixels in the events.
    gtk_window_resize(GTK_WINDOW(toplevel), 1200, 700);
    EXPECT_TRUE(desktop.wait_for([&] {
        return last_resize(desktop.events) == PhysicalSize{1200, 700};
    }));
    // Smaller than the minimum: held at 1024 x 600.
    gtk_window_resize(GTK_WINDOW(toplevel), 500, 300);
    EXPECT_TRUE(desktop.wait_for([&] {
        return last_resize(desktop.events) == PhysicalSize{1024, 600};
    }));
    // The size the window returns on request must agree with the last one it reported.
    EXPECT_EQ(desktop.window().client_size(), (PhysicalSize{1024, 600}));
}

// Each Escape press is reported once, synthetic ones without a time stamp included; other keys
// and the same press seen again are not.
TEST(MainWindow, EveryEscapePressIsReportedOnce) {
    test::Desktop desktop;
    desktop.run_for(0.3);
    // A time of 0 means no time stamp, so it cannot mark two presses as the same one: both of
    // these count.
    desktop.press_key(GDK_KEY_Escape, 0);
    desktop.press_key(GDK_KEY_Escape, 0);
    desktop.press_key(GDK_KEY_a);
    desktop.press_key(GDK_KEY_Escape, 5000);
    desktop.press_key(GDK_KEY_Escape, 5000);  // the same press again, as the web view hands it
    desktop.press_key(GDK_KEY_Escape);
    desktop.run_for(0.2);
    // Two presses without a time, one for the pair that shares time 5000, and the last one make
    // four. The "a" adds nothing.
    EXPECT_EQ(test::count_of(desktop.events, ESCAPE), 4u);
}

TEST(MainWindow, ACloseRequestIsReportedAndTheWindowStays) {
    test::Desktop desktop;
    desktop.run_for(0.3);
    gtk_window_close(GTK_WINDOW(desktop.toplevel()));
    EXPECT_TRUE(desktop.wait_for([&] { return test::count_of(desktop.events, CLOSE) == 1; }));
    // Leaves time for a second report or a late destruction of the window, either of which the
    // checks below would catch.
    desktop.run_for(0.3);
    // The toplevel is asked for again, because a pointer kept from before the close would dangle
    // if the window had been destroyed.
    ASSERT_NE(desktop.toplevel(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(desktop.toplevel()));
    EXPECT_EQ(test::count_of(desktop.events, CLOSE), 1u);
}

TEST(MainWindow, SizesAreLogicalTimesTheScaleFactor) {
    // GDK reads GDK_SCALE when it opens the display, so it has to be set before the desktop is
    // built.
    setenv("GDK_SCALE", "2", 1);
    test::Desktop desktop;
    desktop.open_web_view();
    desktop.wait_message("login-ready");
    EXPECT_EQ(desktop.window().scale_factor(), 2.0);
    // 1600 x 900 logical pixels times 2 are 3200 x 1800 physical ones.
    EXPECT_TRUE(desktop.wait_for([&] {
        return last_resize(desktop.events) == PhysicalSize{3200, 1800};
    }));
    EXPECT_EQ(desktop.window().client_size(), (PhysicalSize{3200, 1800}));
    // The web view covers the client area in logical pixels.
    EXPECT_EQ(desktop.probe("[innerWidth, innerHeight]"), Json::array({1600, 900}));
    // The bounds are logical pixels as well: at scale factor 2 the page must see 800 x 500, not
    // half of it.
    desktop.view().set_bounds({0, 0, 800, 500});
    EXPECT_TRUE(desktop.wait_for(
        [&] {
            return desktop.probe("[innerWidth, innerHeight]") == Json::array({800, 500});
        },
        5));
}

// The game view wired to the window as the shell does: resizes reach resize, redraws paint.
TEST(MainWindow, TheGameViewPaintsItsBandInTheWebViewsPlace) {
    test::Desktop desktop;
    desktop.open_web_view();
    GameView game;
    desktop.on_event = [&](const WindowEvent& event) {
        if (const auto* resized = std::get_if<WindowResized>(&event))
            game.resize(resized->size.width, resized->size.height);
        if (std::holds_alternative<platform::RedrawRequested>(event)) game.paint();
    };
    desktop.wait_message("login-ready");
    // The event handler is already in place, so the game view learns the size 1024 x 600 before it
    // is started.
    gtk_window_resize(GTK_WINDOW(desktop.toplevel()), 1024, 600);
    ASSERT_TRUE(desktop.wait_for([&] {
        return last_resize(desktop.events) == PhysicalSize{1024, 600};
    }));

    // The web view covers the whole client area and would hide what the game view paints.
    desktop.view().set_visible(false);
    // Captures only what start() prints. The expected line gives the options in full but only "ok"
    // for the ticket, never its value.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(game.start(
        desktop.window(),
        {.assets_dir = "assets", .ticket = Json{{"ticket", "t"}}, .opts = Json{{"test", true}}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[game] start: ticket ok opts {\"test\":true}\n");
    // Painting is driven by the redraw event, through on_event above.
    desktop.window().request_redraw();

    // Compares the left edge, a column near the middle and the right edge of every row in a fresh
    // capture. The height is checked first: a capture still at the old size fails there, before a
    // row beyond its end could be read. The capture is released here on each call.
    const auto rows_match = [&](std::uint32_t height) {
        GdkPixbuf* shot = desktop.capture();
        bool match = gdk_pixbuf_get_height(shot) == static_cast<int>(height);
        for (std::uint32_t y = 0; match && y < height; ++y)
            for (const int x : {0, 500, 1023})
                match =
                    match && pixel_at(shot, x, static_cast<int>(y)) ==
                                 (is_band_row(y, height) ? GameView::BAND : GameView::BACKGROUND);
        g_object_unref(shot);
        return match;
    };
    EXPECT_TRUE(desktop.wait_for([&] { return rows_match(600); }, 5));  // band: rows 281 to 319
    desktop.screenshot("game-view", /*page=*/false);

    // The band follows the height and keeps its 39 rows: centred on row 300 of 600, then on row
    // 350 of 700.
    gtk_window_resize(GTK_WINDOW(desktop.toplevel()), 1024, 700);
    EXPECT_TRUE(desktop.wait_for([&] { return rows_match(700); }, 5));  // band: rows 331 to 369

    // Presenting does not ask for another redraw: once drawn, the window goes quiet.
    desktop.run_for(0.5);
    // The first half second lets outstanding redraws run out; the count taken then must not grow
    // during the second.
    const auto redraws = test::count_of(desktop.events, REDRAW);
    desktop.run_for(0.5);
    EXPECT_EQ(test::count_of(desktop.events, REDRAW), redraws);

    game.stop();
    desktop.view().set_visible(true);
    // The page was only hidden, so it must still be loaded and answering.
    EXPECT_EQ(desktop.probe("document.title"), "Oakvale");
}

}  // namespace
}  // namespace ov
