#include "updater/fetch/speed_floor.hpp"

namespace ov {

void SpeedFloor::restart(Clock::time_point now, std::uint64_t moved) {
    m_marks.clear();
    m_marks.push_back({now, moved});
}

bool SpeedFloor::too_slow(Clock::time_point now, std::uint64_t moved) {
    if (m_bytes_per_second == 0 || m_window.count() <= 0) return false;
    if (m_marks.empty() || moved < m_marks.back().moved) {
        restart(now, moved);
        return false;
    }
    if (now - m_marks.back().at >= m_window / 4) m_marks.push_back({now, moved});
    // The oldest mark kept is the newest one that lies a whole window back.
    while (m_marks.size() > 1 && now - m_marks[1].at >= m_window)
        m_marks.pop_front();
    const Mark& start = m_marks.front();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start.at);
    if (elapsed < m_window) return false;
    // moved bytes over elapsed ms below the floor, without dividing.
    return (moved - start.moved) * 1000 <
           m_bytes_per_second * static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace ov
