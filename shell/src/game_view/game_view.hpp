#pragma once

#include <cstdint>
#include <memory>

#include "game_view/play_request.hpp"
#include "platform/window.hpp"

namespace ov {

// The native game view: a fixed frame (a dark ground with one light band across the middle)
// painted into a framebuffer in the main window's client area, on demand only.
class GameView final : public GameViewApi {
public:
    static constexpr std::uint32_t BACKGROUND = 0x0B0E12;
    static constexpr std::uint32_t BAND = 0x2FD3C5;

    // Takes the window's client size, creates a framebuffer for it (the previous surface stays
    // when that fails), prints the start line on standard output and paints.
    Result<void> start(platform::Window& window, PlayRequest request) override;
    // Stores the size in physical pixels; 0 is stored as 1. Draws nothing.
    void resize(std::uint32_t width, std::uint32_t height) override;
    // Fills the framebuffer and presents it; nothing without a surface. Failures skip the frame.
    void paint() override;
    // Releases the surface; the stored size stays.
    void stop() override;

    bool has_surface() const { return m_surface != nullptr; }

private:
    std::unique_ptr<platform::Framebuffer> m_surface;
    std::uint32_t m_width = 1;
    std::uint32_t m_height = 1;
};

// Whether row y of a frame of the given height belongs to the band: lo < y < hi with
// lo = height / 2 - 20 and hi = height / 2 + 20, in signed arithmetic, so that a frame lower
// than 40 rows shows the part of the band that fits (the whole frame below 21 rows).
bool is_band_row(std::uint32_t y, std::uint32_t height);

// "[game] start: ticket {ok|none} opts {compact JSON}", without the line feed.
std::string game_start_line(const PlayRequest& request);

}  // namespace ov
