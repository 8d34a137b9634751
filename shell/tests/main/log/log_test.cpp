#include "main/log/log.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ov {
namespace {

TEST(Log, AppendsEachLineWithALineFeedAndNothingElse) {
    test::TempDir dir;
    test::write_file(dir / "shell.log", "earlier run\n");
    const Log log(dir / "shell.log");
    log("first");
    log("");
    EXPECT_EQ(test::read_file(dir / "shell.log"), "earlier run\nfirst\n\n");
}

// Text from a server, a page or a file cannot start a line of its own or reach the terminal as
// a control sequence, in the file or on standard output.
TEST(Log, OneCallIsOneLineWhateverTheTextHolds) {
    test::TempDir dir;
    const Log log(dir / "shell.log");
    testing::internal::CaptureStdout();
    log("update: bad key maps/x\nupdate: forged line \x1b[31mred");
    log("two\nlines\r\n");
    log("bad \xFF byte");
    const std::string expected = R"(update: bad key maps/x\nupdate: forged line \x1b[31mred)"
                                 "\n"
                                 R"(two\nlines\r\n)"
                                 "\n"
                                 R"(bad \xff byte)"
                                 "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(test::read_file(dir / "shell.log"), expected);
}

TEST(Log, ADeletedLogIsCreatedAgainByTheNextLine) {
    test::TempDir dir;
    const Log log(dir / "shell.log");
    log("before");
    std::filesystem::remove(dir / "shell.log");
    log("after");
    EXPECT_EQ(test::read_file(dir / "shell.log"), "after\n");
}

TEST(Log, AnUnwritableLogLosesLinesAndNothingElse) {
    test::TempDir dir;
    const Log log(dir / "shell.log");
    log("kept");
    // A folder in the log's place cannot be opened for writing, not even by root.
    std::filesystem::rename(dir / "shell.log", dir / "aside.log");
    std::filesystem::create_directory(dir / "shell.log");
    log("lost");
    std::filesystem::remove(dir / "shell.log");
    std::filesystem::rename(dir / "aside.log", dir / "shell.log");
    log("kept again");
    EXPECT_EQ(test::read_file(dir / "shell.log"), "kept\nkept again\n");
}

TEST(Log, AMissingFolderLosesLinesAndNothingElse) {
    test::TempDir dir;
    const Log log(dir / "gone" / "shell.log");
    log("lost");
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(Log, EchoesEveryLineToStandardOutput) {
    test::TempDir dir;
    const Log log(dir / "shell.log");
    testing::internal::CaptureStdout();
    log("one");
    log("two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
}

}  // namespace
}  // namespace ov
