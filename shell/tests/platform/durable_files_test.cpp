// The durability calls: each does its work on a real file system and reports the system's text.
#include "platform/durable_files.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ov::platform {
namespace {

TEST(DurableFiles, WriteReplacesTheContentAndFlushesFailWithTheSystemsText) {
    test::TempDir dir;
    const auto file = dir / "f";
    ASSERT_TRUE(write_durable_file(file, "longer content"));
    ASSERT_TRUE(write_durable_file(file, "short"));
    EXPECT_EQ(test::read_file(file), "short");
    EXPECT_TRUE(sync_folder(dir.path()));
    EXPECT_TRUE(sync_file_system(file));
    EXPECT_TRUE(sync_file_system(dir.path()));

    const struct {
        const char* name;
        Result<void> result;
        const char* text;
    } failures[] = {
        {"write into a missing folder", write_durable_file(dir / "none/f", "x"),
         "No such file or directory"},
        {"a file is no folder", sync_folder(file), "Not a directory"},
        {"missing folder", sync_folder(dir / "none"), "No such file or directory"},
        {"missing file system path", sync_file_system(dir / "none"), "No such file or directory"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        ASSERT_FALSE(failure.result);
        EXPECT_EQ(failure.result.error().long_form(), failure.text);
    }
}

}  // namespace
}  // namespace ov::platform
