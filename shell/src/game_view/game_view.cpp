/*
 * Paints a two-colour frame into a framebuffer that lives from a successful start until stop. The
 * stored size links the methods: start and resize only record it, and paint applies it to the
 * surface before filling the rows, so a new size shows at the next paint.
 */
#include "game_view/game_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace ov {

namespace {

std::uint32_t at_least_one(std::uint32_t value) {
    return value == 0 ? 1 : value;
}

}  // namespace

// For a height of 100 the bounds are 30 and 70, both excluded, so rows 31 to 69 are band.
bool is_band_row(std::uint32_t y, std::uint32_t height) {
    const std::int64_t half = height / 2;
    const std::int64_t row = y;
    return half - 20 < row && row < half + 20;
}

std::string game_start_line(const PlayRequest& request) {
    // Only the presence of the member counts; its value is not looked at.
    const bool has_ticket = request.ticket.is_object() && request.ticket.contains("ticket");
    return fmt::format("[game] start: ticket {} opts {}", has_ticket ? "ok" : "none",
                       compact_json(request.opts));
}

Result<void> GameView::start(platform::Window& window, PlayRequest request) {
    const platform::PhysicalSize size = window.client_size();
    // The size is stored before the framebuffer is created, so it changes even when the start then
    // fails.
    resize(size.width, size.height);
    auto surface = window.create_framebuffer();
    if (!surface) return fail(std::move(surface).error().with_context("framebuffer"));
    m_surface = std::move(*surface);
    // Written as the log writes: output that goes nowhere loses the line and throws nothing.
    const std::string line = game_start_line(request) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    paint();
    return {};
}

void GameView::resize(std::uint32_t width, std::uint32_t height) {
    m_width = at_least_one(width);
    m_height = at_least_one(height);
}

void GameView::paint() {
    if (!m_surface) return;
    if (!m_surface->set_size(m_width, m_height)) return;
    const std::span<std::uint32_t> pixels = m_surface->pixels();
    // The row spans below are cut without a check of their own, so a buffer shorter than width
    // times height must be refused here.
    if (pixels.size() < std::size_t{m_width} * m_height) return;
    for (std::uint32_t y = 0; y < m_height; ++y) {
        const auto row = pixels.subspan(std::size_t{y} * m_width, m_width);
        std::ranges::fill(row, is_band_row(y, m_height) ? BAND : BACKGROUND);
    }
    (void)m_surface->present();
}

void GameView::stop() {
    m_surface.reset();
}

}  // namespace ov
