// Runs the built ov-shell as a whole process.
#include <gtest/gtest.h>

#include "core/build_info.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

const auto shell = [] { return test::built_program("ov-shell"); };

TEST(Startup, VersionPrintsTheVersionLineWhereverItStandsAndCreatesNothing) {
    test::TempDir dir;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--version"},
                                               {"--url", "--version"},
                                               {"--data", (dir / "d").string(), "--version"}}) {
        const auto run = test::run_program(shell(), args,
                                           {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", ""}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(VERSION) + " " + std::string(PLATFORM) + "\n");
        EXPECT_EQ(run.out, "0.33.47 linux-x86_64\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Startup, NoUpdateUpdateOnlyWritesTheBannerAlone) {
    test::TempDir dir;
    const auto data = dir / "a" / "b" / "D";
    const auto run =
        test::run_program(shell(), {"--no-update", "--update-only", "--data", data.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string banner = "ov-shell 0.33.47 linux-x86_64 data " + data.string();
    EXPECT_EQ(test::read_file(data / "shell.log"), banner + "\n");
    EXPECT_EQ(run.out, banner + "\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1);
}

TEST(Startup, EachRunAppendsItsBanner) {
    test::TempDir dir;
    for (int i = 0; i < 2; ++i)
        test::run_program(shell(), {"--no-update", "--update-only", "--data", dir.path().string()});
    EXPECT_EQ(test::read_lines(dir / "shell.log").size(), 2u);
}

TEST(Startup, DefaultDataFolderFollowsTheLocalApplicationDataFolder) {
    test::TempDir dir;
    const auto run = test::run_program(shell(), {"--no-update", "--update-only"},
                                       {{"XDG_DATA_HOME", (dir / "xdg").string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "xdg" / "Oakvale" / "shell.log"));
}

TEST(Startup, ADataFolderThatCannotBeCreatedFailsWithStatusOne) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    const auto run = test::run_program(
        shell(), {"--no-update", "--update-only", "--data", (dir / "file" / "d").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace ov
