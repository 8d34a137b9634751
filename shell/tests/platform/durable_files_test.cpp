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
    // The second text is shorter on purpose: without truncation the file would read "shortr
    // content".
    ASSERT_TRUE(write_durable_file(file, "short"));
    EXPECT_EQ(test::read_file(file), "short");
    EXPECT_TRUE(sync_folder(dir.path()));
    EXPECT_TRUE(sync_file_system(file));
    EXPECT_TRUE(sync_file_system(dir.path()));

    using test::SystemError;
    // The calls run while this array is built, so the loop only looks at stored results. Nothing
    // may create "none" on the way: the first row expects the write to fail rather than make the
    // parent folder, and the later rows need it to be absent still.
    const struct {
        const char* name;
        Result<void> result;
        SystemError error;
    } failures[] = {
        {"write into a missing folder", write_durable_file(dir / "none/f", "x"),
         SystemError::no_such_folder},
        {"a file is no folder", sync_folder(file), SystemError::not_a_folder},
        {"missing folder", sync_folder(dir / "none"), SystemError::no_such_file},
        {"missing file system path", sync_file_system(dir / "none"), SystemError::no_such_file},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        ASSERT_FALSE(failure.result);
        // Compares the whole text, so a prefix or path added to the system's message would fail
        // here.
        EXPECT_EQ(failure.result.error().long_form(), test::system_error_text(failure.error));
    }
}

}  // namespace
}  // namespace ov::platform
