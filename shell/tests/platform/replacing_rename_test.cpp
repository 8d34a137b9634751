// The rename that puts a file in place of another.
#include "platform/replacing_rename.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

// Follows one file through two renames, first over an existing target and then to a free name.
TEST(ReplacingRename, ReplacesTheTargetOrMovesTheFileAndAMissingFileIsTheSystemsError) {
    test::TempDir dir;
    test::write_file(dir / "new", "new");
    test::write_file(dir / "target", "old");
    // The result is an error code, so false means success.
    EXPECT_FALSE(rename_replacing(dir / "new", dir / "target"));
    EXPECT_EQ(test::read_file(dir / "target"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));

    EXPECT_FALSE(rename_replacing(dir / "target", dir / "moved"));
    EXPECT_EQ(test::read_file(dir / "moved"), "new");

    EXPECT_EQ(rename_replacing(dir / "missing", dir / "moved"),
              test::system_error_code(test::SystemError::no_such_file));
    // The failed rename must leave the existing target as it was, not remove it beforehand.
    EXPECT_EQ(test::read_file(dir / "moved"), "new");
}

}  // namespace
}  // namespace ov::platform
