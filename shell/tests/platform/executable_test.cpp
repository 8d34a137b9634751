/*
 * Covers finding the running program, writing an executable with permissions copied from another
 * file, and reading a file whole. The failure cases compare the error's full text with the
 * system's own.
 */
#include "platform/executable.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

TEST(RunningExecutable, IsThisTestProgramAndStaysWhatItWas) {
    const auto path = platform::running_executable();
    ASSERT_TRUE(path) << path.error().long_form();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), test::program_file_name("ov_platform_tests"));
    // A second call must give the same path as the first.
    EXPECT_EQ(platform::running_executable(), path);
}

TEST(WriteExecutable, GivesTheFileThePermissionBitsOfTheOtherOne) {
    test::TempDir dir;
    test::write_file(dir / "like", "");
    // These bits are 0750, unlike the 0600 given to "stale" below, so a mode merely left as it was
    // would show.
    const auto bits = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    fs::permissions(dir / "like", bits);
    test::write_file(dir / "stale", "a longer stale file");
    fs::permissions(dir / "stale", fs::perms::owner_read | fs::perms::owner_write);

    // "fresh" does not exist yet, while "stale" has longer content and other permissions: the
    // write has to truncate and to set the bits on an existing file too.
    for (const char* name : {"fresh", "stale"}) {
        ASSERT_TRUE(platform::write_executable(dir / name, "bytes", dir / "like")) << name;
        EXPECT_EQ(test::read_file(dir / name), "bytes") << name;
        EXPECT_EQ(fs::status(dir / name).permissions(), test::reported_permissions(bits)) << name;
    }
    const auto missing_like = platform::write_executable(dir / "x", "bytes", dir / "missing");
    ASSERT_FALSE(missing_like);
    EXPECT_EQ(missing_like.error().long_form(),
              test::system_error_text(test::SystemError::no_such_file));
}

TEST(ReadWholeFile, ReadsEveryByteOrGivesTheSystemsText) {
    test::TempDir dir;
    // Since 7 is odd, i * 7 cast to a char runs through all 256 byte values, zero and line ends
    // included, so a read that stops at or translates one of them fails.
    std::string bytes(200'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    test::write_file(dir / "f", bytes);
    EXPECT_EQ(platform::read_whole_file(dir / "f"), bytes);
    EXPECT_EQ(platform::read_whole_file(dir / "missing").error().long_form(),
              test::system_error_text(test::SystemError::no_such_file));
    // A folder must give an error, not empty content.
    EXPECT_EQ(platform::read_whole_file(dir.path()).error().long_form(),
              test::system_error_text(test::SystemError::is_a_folder));
}

}  // namespace
}  // namespace ov
