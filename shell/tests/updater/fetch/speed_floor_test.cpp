/*
 * Feeds SpeedFloor made-up times and running byte totals, so its sliding window is tested without
 * sleeping. A floor must be restarted with a start time and count before it is asked too_slow, and
 * the looks then go in time order, since each verdict depends on earlier ones.
 */
#include "updater/fetch/speed_floor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;

struct Look {
    std::chrono::milliseconds at;  // since the start
    std::uint64_t moved;           // bytes so far
};

// The first look (counted from 0) at which the floor of 100 bytes a second over 1 s finds the
// transfer too slow; -1 when none does.
int first_too_slow(const std::vector<Look>& looks) {
    const auto start = SpeedFloor::Clock::time_point{} + 1h;
    SpeedFloor floor(100, 1000ms);
    floor.restart(start, 0);
    // Stops at the first slow look, so later entries of a row are not fed in.
    for (std::size_t i = 0; i < looks.size(); ++i)
        if (floor.too_slow(start + looks[i].at, looks[i].moved)) return static_cast<int>(i);
    return -1;
}

// In the fast start row, the look at 1000 ms still counts the first burst. At 1250 ms the window
// reaches back to 250 ms and holds 10'002 - 10'000 = 2 bytes, below 100, hence index 3. In the
// last row the drop from 5 to 0 at 1000 ms restarts the window, so only 2000 ms completes one.
TEST(SpeedFloor, FailsOnlyWhenAWholeWindowFallsBelowTheFloor) {
    const struct {
        const char* name;
        std::vector<Look> looks;
        int expected;
    } cases[] = {
        {"nothing yet, window not over", {{500ms, 0}, {999ms, 0}}, -1},
        {"nothing over a whole window", {{500ms, 0}, {1000ms, 0}}, 1},
        {"exactly the floor", {{500ms, 50}, {1000ms, 100}, {1500ms, 150}, {2000ms, 200}}, -1},
        {"just below the floor", {{500ms, 49}, {1000ms, 99}}, 1},
        {"a byte every 900 ms", {{900ms, 1}, {1800ms, 2}, {2700ms, 3}}, 1},
        {"a fast start, then a trickle",
         {{250ms, 10'000}, {500ms, 10'000}, {1000ms, 10'001}, {1250ms, 10'002}, {1500ms, 10'003}},
         3},
        {"steady and fast", {{250ms, 100}, {500ms, 200}, {750ms, 300}, {1000ms, 400}}, -1},
        {"a count that goes down starts anew",
         {{900ms, 5}, {1000ms, 0}, {1900ms, 0}, {2000ms, 0}},
         3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_too_slow(c.looks), c.expected) << c.name;
}

TEST(SpeedFloor, AZeroFloorOrWindowNeverFails) {
    const auto start = SpeedFloor::Clock::time_point{} + 1h;
    // Elements of an initializer list are const, so each floor is copied by value to let restart
    // change it.
    for (auto floor : {SpeedFloor(0, 1000ms), SpeedFloor(100, 0ms)}) {
        floor.restart(start, 0);
        EXPECT_FALSE(floor.too_slow(start + 10h, 0));
    }
}

}  // namespace
}  // namespace ov
