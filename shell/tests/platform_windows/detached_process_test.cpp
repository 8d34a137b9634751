// The detached start on Windows (CreateProcessW with the quoted command line). The started
// program is a copy of this test program, named ov-test-recorder.exe, in a folder of its own
// that is put on PATH: started with OV_TEST_RECORD naming a folder, its test
// DetachedChild.RecordsItsArguments writes its process id, start time and arguments there, then
// stays alive until the test lets it go.
#include "platform/detached_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8_path.hpp"
#include "platform/program_arguments.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char FILTER[] = "--gtest_filter=DetachedChild.RecordsItsArguments";

// The record: the process id and start time, then each argument after the filter, each ended by
// a NUL.
std::vector<std::string> entries_in(const std::string& record) {
    std::vector<std::string> arguments;
    for (std::size_t start = 0, end; start < record.size(); start = end + 1) {
        end = record.find('\0', start);
        arguments.push_back(record.substr(start, end - start));
    }
    return arguments;
}

TEST(DetachedChild, RecordsItsArguments) {
    const auto folder = test::environment_variable("OV_TEST_RECORD");
    if (!folder) GTEST_SKIP() << "the child of DetachedProcess's tests";
    const fs::path record = path_from_utf8(*folder);
    std::string written = std::to_string(test::current_process_id()) + '\0' +
                          std::to_string(*test::process_start_time(test::current_process_id())) +
                          '\0';
    const auto arguments = program_arguments(0, nullptr);
    for (std::size_t i = 2; i < arguments.size(); ++i)
        written += arguments[i] + '\0';
    test::write_file(record / "args.tmp", written);
    fs::rename(record / "args.tmp", record / "args");
    for (int i = 0; i < 200 && !fs::exists(record / "release"); ++i)
        std::this_thread::sleep_for(50ms);
}

class DetachedProcess : public ::testing::Test {
protected:
    DetachedProcess()
        : m_bin(m_dir / path_from_utf8("bin J\xc3\xa9r\xc3\xb4me \xe6\x97\xa5")),
          m_path("PATH", utf8_of(m_bin) + ";" + test::environment_variable("PATH").value_or("")) {
        fs::create_directories(m_bin);
        fs::copy_file(fs::path(OV_BINARY_DIR) / "tests" /
                          test::program_file_name("ov_platform_windows_tests"),
                      m_bin / "ov-test-recorder.exe");
    }
    ~DetachedProcess() override {
        for (const auto& folder : m_records)
            test::write_file(folder / "release", "");
        // The copy is in use until every recorder started from it has ended.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::error_code error;
        while (!fs::remove(m_bin / "ov-test-recorder.exe", error) && error &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    // A folder for one recorder's arguments; the recorder is let go at the end of the test.
    fs::path record_folder(const std::string& name) {
        const fs::path folder = m_dir / name;
        fs::create_directories(folder);
        m_records.push_back(folder);
        return folder;
    }

    // What a recorder wrote into the folder, waiting for it up to a generous deadline.
    static std::vector<std::string> recorded(const fs::path& folder) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(folder / "args") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::exists(folder / "args")) << "nothing recorded in " << folder;
        return entries_in(test::read_file(folder / "args"));
    }

    fs::path bin() const { return m_bin; }

private:
    test::TempDir m_dir;
    fs::path m_bin;
    test::ScopedEnvironmentVariable m_path;
    std::vector<fs::path> m_records;
};

TEST_F(DetachedProcess, StartsTheProgramWithExactlyItsArgumentsAndKeepsNoHandleToIt) {
    const std::vector<std::string> args{
        "https://example.test/a b?x=1&y='%HOME%';dir",
        "with space",
        "",
        "quote\"d",
        "\"",
        "back\\slash\\",
        "ends with backslash\\",
        "a\\\\\"b",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
    };
    struct Case {
        std::string name;
        std::string program;  // UTF-8
    };
    const std::vector<Case> cases{
        {"found through PATH", "ov-test-recorder"},
        {"a full path with a space and other letters", utf8_of(bin() / "ov-test-recorder.exe")},
    };
    struct Recorder {
        fs::path folder;
        unsigned long id = 0;
        std::uint64_t start_time = 0;
    };
    std::vector<Recorder> recorders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = record_folder(c.name);
        const test::ScopedEnvironmentVariable record("OV_TEST_RECORD", utf8_of(folder));
        std::vector<std::string> started{FILTER};
        started.insert(started.end(), args.begin(), args.end());
        ASSERT_TRUE(start_detached(c.program, started).has_value());
        // The recorder is still running: it waits to be let go.
        const auto entries = recorded(folder);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(entries.begin() + 2, entries.end()), args);
        recorders.push_back({folder, std::stoul(entries[0]), std::stoull(entries[1])});
    }
    // Once let go, each recorder ends and is gone from the system: this process holds no handle
    // that would keep it, nothing to wait for or to close.
    for (const auto& recorder : recorders)
        test::write_file(recorder.folder / "release", "");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (const auto& recorder : recorders) {
        SCOPED_TRACE(recorder.folder);
        while (test::process_start_time(recorder.id) == recorder.start_time &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_NE(test::process_start_time(recorder.id), recorder.start_time)
            << "process " << recorder.id << " is still known";
    }
}

}  // namespace
}  // namespace ov::platform
