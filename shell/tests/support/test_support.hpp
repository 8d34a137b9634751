#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::vector<std::string> read_lines(const std::filesystem::path& file);

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The time limit for a run that makes a patch of the built ov-shell, which takes minutes for a
// sanitizer build.
inline constexpr std::chrono::seconds PATCHING_LIMIT{600};

// Runs a program to its end with the given arguments (not including the program) and extra
// environment variables (an empty value removes the variable), capturing both output streams.
// A program still running after the time limit is killed (status 128 + 9).
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds limit = std::chrono::seconds(120));

// A log line with the time of the asset summary ("assets: ... fetched, 12 ms") written as N, so
// that whole logs compare exactly; other lines as they are.
std::string without_asset_time(std::string line);

// A built program of this build directory: <build>/bin/<name> (<name>.exe on Windows).
std::filesystem::path built_program(const std::string& name);

#if !defined(_WIN32)
// A self-signed certificate for 127.0.0.1 and its key, made by openssl in the folder.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};
TestCertificate make_test_certificate(const std::filesystem::path& folder);

// Runs `child` in a forked process that is root of a user namespace of its own (mapped to the
// test's user) with a private mount table, where it may mount over a folder or file of the
// system's without changing the machine. Returns what `child` returned, or nothing when the
// namespace is refused.
std::optional<int> run_with_private_mounts(const std::function<int()>& child);
#endif  // Linux: openssl's command and Linux's namespaces

}  // namespace ov::test
