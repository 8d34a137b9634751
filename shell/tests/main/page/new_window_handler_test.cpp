#include "main/page/new_window_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The handler with recording actions.
struct Recorded {
    Strings main_view;
    Strings browser;
    Strings log;
    NewWindowHandler handler{
        "https://oakvale.example",
        {.show_in_main_view = [this](std::string url) { main_view.push_back(std::move(url)); },
         .open_in_browser = [this](const std::string& url) { browser.push_back(url); },
         .log = [this](std::string_view line) { log.emplace_back(line); }}};
};

const NewWindowHandler::Clock::time_point T0{};

TEST(NewWindowHandler, TheBrowserOpensOnlyForAClickAndOnceASecondAtMost) {
    struct Step {
        std::chrono::milliseconds at;
        std::string url;
        bool click;
    };
    const std::vector<Step> steps{
        {0ms, "https://outside.example/1", false},        // no click: dropped and logged
        {10ms, "https://outside.example/2", false},       // dropped, no second line within 1 s
        {20ms, "https://outside.example/3", true},        // opened
        {500ms, "https://outside.example/4", true},       // too soon: dropped, log still quiet
        {1010ms, "https://outside.example/5", true},      // too soon again: dropped and logged
        {1020ms, "https://oakvale.example/news", false},  // the site: the main view, always
        {1030ms, "https://oakvale.example/more", true},
        {1040ms, "mailto:help@oakvale.example", true},  // no web address: denied quietly
        {2020ms, "https://outside.example/6", true},    // a second on: opened
        {2030ms, "javascript://outside.example/%0a1", true},
    };
    Recorded recorded;
    for (const auto& step : steps)
        recorded.handler.handle({.url = step.url, .user_gesture = step.click}, T0 + step.at);
    EXPECT_EQ(recorded.browser,
              (Strings{"https://outside.example/3", "https://outside.example/6"}));
    EXPECT_EQ(recorded.main_view,
              (Strings{"https://oakvale.example/news", "https://oakvale.example/more"}));
    EXPECT_EQ(recorded.log,
              (Strings{"browser: not opened (no click): https://outside.example/1",
                       "browser: not opened (one a second at most): https://outside.example/5"}));
}

TEST(NewWindowHandler, AFloodWithoutClicksOpensNothingAndLogsOnceASecond) {
    Recorded recorded;
    for (int i = 0; i < 1000; ++i)
        recorded.handler.handle(
            {.url = "https://outside.example/" + std::to_string(i), .user_gesture = false},
            T0 + std::chrono::milliseconds(i * 3));
    EXPECT_TRUE(recorded.browser.empty());
    EXPECT_EQ(recorded.log.size(), 3u);  // at 0, 1.002 and 2.004 s of the 3 s
}

}  // namespace
}  // namespace ov
