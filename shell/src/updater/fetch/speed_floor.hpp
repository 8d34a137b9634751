#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace ov {

// The lowest average speed a transfer may keep over a whole window: a server that sends a byte
// now and then, each just inside the silence limit, must not hold the caller for ever. It sees
// the running count of bytes moved (both directions) and the time of each look; it keeps a few
// marks, one a quarter window apart, so that its memory stays constant.
class SpeedFloor {
public:
    using Clock = std::chrono::steady_clock;

    // A floor of 0 bytes a second, or an empty window, is never too slow.
    SpeedFloor(std::uint64_t bytes_per_second, std::chrono::milliseconds window)
        : m_bytes_per_second(bytes_per_second), m_window(window) {}

    // Measures anew from this instant (a connection is ready).
    void restart(Clock::time_point now, std::uint64_t moved);

    // True when fewer bytes moved over the last whole window than the floor asks of it. A count
    // that goes down (a new transfer after a redirect) starts the measure anew.
    bool too_slow(Clock::time_point now, std::uint64_t moved);

private:
    struct Mark {
        Clock::time_point at;
        std::uint64_t moved = 0;
    };
    std::uint64_t m_bytes_per_second;
    std::chrono::milliseconds m_window;
    std::deque<Mark> m_marks;
};

}  // namespace ov
