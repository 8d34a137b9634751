/*
 * Runs argument lists through parse_options and checks the resulting latency or the refusal,
 * covering the default, both ends of the range, a fraction and a missing value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsite_options.hpp"

namespace ov::devsite {
namespace {

TEST(DevsiteOptions, LatencyIsWholeMillisecondsUpToAMinute) {
    struct Case {
        std::vector<std::string> args;
        long latency_ms;  // -1: refused
    };
    const Case cases[] = {
        {{}, 0},
        {{"--latency", "25"}, 25},
        {{"--latency", "0"}, 0},
        {{"--latency", "60000"}, 60'000},
        {{"--latency", "60001"}, -1},
        {{"--latency", "-1"}, -1},
        {{"--latency", "2.5"}, -1},
        {{"--latency"}, -1},
    };
    for (const auto& [args, latency_ms] : cases) {
        const auto options = parse_options(args);
        // A refused case has no value to compare, so the loop moves on before options is
        // dereferenced.
        if (latency_ms < 0) {
            EXPECT_FALSE(options) << args.size();
            continue;
        }
        ASSERT_TRUE(options) << options.error();
        EXPECT_EQ(options->latency.count(), latency_ms);
    }
}

}  // namespace
}  // namespace ov::devsite
