// A detached start that cannot find its program, on every platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/detached_process.hpp"

namespace ov::platform {
namespace {

TEST(StartDetached, AProgramThatIsNotFoundIsAnError) {
    const std::vector<std::string> args{"x"};
    const auto started = start_detached("ov-test-no-such-program", args);
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().long_form().starts_with("start ov-test-no-such-program: "))
        << started.error().long_form();
}

}  // namespace
}  // namespace ov::platform
