// run_program, with this test program as the child: started with OV_TEST_CHILD set, its test
// ChildProgram.Echoes prints its arguments on standard output, one an "arg: " line among
// GoogleTest's own lines, names on standard error whether the variables it was given are there,
// and ends with status 7.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace ov::test {
namespace {

const std::filesystem::path& this_program() {
    static const std::filesystem::path program =
        std::filesystem::path(OV_BINARY_DIR) / "tests" /
        ("ov_test_support_tests" + std::string(OV_EXECUTABLE_SUFFIX));
    return program;
}

void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

// The C runtime writes a text stream's '\n' as "\r\n" on Windows.
#if defined(_WIN32)
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

// The lines of the child's output that start with the prefix, without it.
std::vector<std::string> lines_after(std::string_view out, std::string_view prefix) {
    std::vector<std::string> found;
    for (std::size_t start = 0, end; start < out.size(); start = end + LINE_END.size()) {
        end = out.find(LINE_END, start);
        if (end == std::string_view::npos) end = out.size();
        const auto line = out.substr(start, end - start);
        if (line.starts_with(prefix)) found.emplace_back(line.substr(prefix.size()));
    }
    return found;
}

bool is_child() {
    return std::getenv("OV_TEST_CHILD") != nullptr;
}

TEST(ChildProgram, Echoes) {
    if (!is_child()) GTEST_SKIP() << "the child of RunProgram's tests";
    const auto argv = ::testing::internal::GetArgvs();
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!argv[i].starts_with("--gtest_")) std::cout << "arg: " << argv[i] << '\n';
    }
    std::cerr << "OV_TEST_VALUE="
              << (std::getenv("OV_TEST_VALUE") ? std::getenv("OV_TEST_VALUE") : "-")
              << " OV_TEST_GONE=" << (std::getenv("OV_TEST_GONE") ? "set" : "-") << '\n';
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(7);
}

TEST(ChildProgram, Waits) {
    if (!is_child()) GTEST_SKIP() << "the child of RunProgram's tests";
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(RunProgram, PassesArgumentsAndEnvironmentAndCapturesBothStreams) {
    set_variable("OV_TEST_GONE", "1");
    const std::vector<std::string> args{"plain",    "with space",    "",
                                        "quote\"d", "back\\slash\\", "ends with backslash\\"};
    std::vector<std::string> run_args{"--gtest_filter=ChildProgram.Echoes"};
    run_args.insert(run_args.end(), args.begin(), args.end());
    const auto result =
        run_program(this_program(), run_args,
                    {{"OV_TEST_CHILD", "1"}, {"OV_TEST_VALUE", "a b=c"}, {"OV_TEST_GONE", ""}});
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(lines_after(result.out, "arg: "), args);
    EXPECT_EQ(result.err, "OV_TEST_VALUE=a b=c OV_TEST_GONE=-" + std::string(LINE_END));
}

TEST(RunProgram, KillsAProgramStillRunningAfterTheLimit) {
    const auto result = run_program(this_program(), {"--gtest_filter=ChildProgram.Waits"},
                                    {{"OV_TEST_CHILD", "1"}}, std::chrono::seconds(1));
    EXPECT_EQ(result.status, 128 + 9);
}

}  // namespace
}  // namespace ov::test
