/*
 * Builds short chains of errors and checks how they read: each error holds a message and perhaps a
 * cause, and the long form joins the messages from the outermost inwards with ": ". Context is
 * added either to an error directly or to a Result, where it only matters on failure.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(Error, ShortFormIsTheMessageAloneAndLongFormJoinsTheChain) {
    const Error root("permission denied");
    const Error error = Error("move the running exe aside", Error("rename", root));
    EXPECT_EQ(error.short_form(), "move the running exe aside");
    EXPECT_EQ(error.long_form(), "move the running exe aside: rename: permission denied");
    EXPECT_EQ(Error("alone").long_form(), "alone");
}

TEST(Error, ContextGoesOverTheCauseAndLeavesTheCauseIntact) {
    const Error cause("404 Not Found");
    const Error outer = cause.with_context("GET https://x/y");
    EXPECT_EQ(outer.long_form(), "GET https://x/y: 404 Not Found");
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->message(), "404 Not Found");
    // Adding context makes a new error around the old one; the old one gains no cause and can
    // still be used by itself.
    EXPECT_EQ(cause.cause(), nullptr);
}

TEST(Error, WithContextPassesSuccessThroughAndWrapsFailure) {
    // On success the value comes through and the context text appears nowhere.
    EXPECT_EQ(with_context(Result<int>(7), "ignored").value(), 7);
    const Result<int> failed = with_context(Result<int>(fail("no such file")), "read a.txt");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().long_form(), "read a.txt: no such file");
}

}  // namespace
}  // namespace ov
