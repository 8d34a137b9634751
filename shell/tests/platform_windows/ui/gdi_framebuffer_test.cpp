// The game view's surface on Windows: pixels written into the framebuffer are what the window's
// client area shows after present(), read back from the window's device context.
#include "platform/windows/ui/gdi_framebuffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace ov::platform {
namespace {

constexpr std::uint32_t BAND = 0x2FD3C5;
constexpr std::uint32_t BACKGROUND = 0x0B0E12;

// A pixel of the window's client area as 0x00RRGGBB (GetPixel answers 0x00BBGGRR).
std::uint32_t shown_pixel(HWND hwnd, int x, int y) {
    const HDC dc = ::GetDC(hwnd);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(hwnd, dc);
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

std::unique_ptr<Win32MainWindow> make_window() {
    auto window = Win32MainWindow::create([](WindowEvent) {});
    if (!window) ADD_FAILURE() << window.error().long_form();
    return window ? std::move(*window) : nullptr;
}

TEST(GdiFramebuffer, PresentsItsRowsTopToBottomIntoTheClientArea) {
    const auto window = make_window();
    ASSERT_TRUE(window);
    auto framebuffer = window->create_framebuffer();
    ASSERT_TRUE(framebuffer);
    const PhysicalSize size = window->client_size();
    ASSERT_TRUE((*framebuffer)->set_size(size.width, size.height));
    const auto pixels = (*framebuffer)->pixels();
    ASSERT_EQ(pixels.size(), std::size_t{size.width} * size.height);
    // The upper half band-coloured, the lower half background, one odd pixel at the far corner.
    const auto half = pixels.begin() + std::ptrdiff_t{size.width} * (size.height / 2);
    std::fill(pixels.begin(), half, BAND);
    std::fill(half, pixels.end(), BACKGROUND);
    pixels.back() = 0xFF0000;

    ASSERT_TRUE((*framebuffer)->present());
    const HWND hwnd = window->hwnd();
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    EXPECT_EQ(shown_pixel(hwnd, 0, 0), BAND);
    EXPECT_EQ(shown_pixel(hwnd, width / 2, height / 2 - 1), BAND);
    EXPECT_EQ(shown_pixel(hwnd, width / 2, height / 2), BACKGROUND);
    EXPECT_EQ(shown_pixel(hwnd, width - 2, height - 1), BACKGROUND);
    EXPECT_EQ(shown_pixel(hwnd, width - 1, height - 1), 0xFF0000u);
    RECT left{};
    EXPECT_FALSE(::GetUpdateRect(hwnd, &left, FALSE)) << "present() left the area invalid";
}

TEST(GdiFramebuffer, RefusesSizesOutOfRangeAndAPresentWithoutSizeOrWindow) {
    auto window = make_window();
    ASSERT_TRUE(window);
    auto framebuffer = std::move(*window->create_framebuffer());
    EXPECT_FALSE(framebuffer->present()) << "a present with no size";
    EXPECT_TRUE(framebuffer->pixels().empty());
    for (const auto& [width, height] : {std::pair{0u, 10u}, {10u, 0u}, {40000u, 10u}}) {
        const auto sized = framebuffer->set_size(width, height);
        ASSERT_FALSE(sized) << width << " x " << height;
        EXPECT_EQ(sized.error().long_form(), "the framebuffer size is out of range");
    }
    ASSERT_TRUE(framebuffer->set_size(64, 48));
    window.reset();
    const auto presented = framebuffer->present();
    ASSERT_FALSE(presented);
    EXPECT_EQ(presented.error().long_form(), "the window is gone");
}

}  // namespace
}  // namespace ov::platform
