#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// The file name of the program `name`: <name>.exe on Windows, <name> elsewhere.
std::string program_file_name(const std::string& name);

// A failure of the OS layer, named by its cause, for tests that expect each platform's own
// report of it.
enum class SystemError {
    no_such_file,    // the last name of the path is missing
    no_such_folder,  // a folder on the way to it is missing
    is_a_folder,     // a folder opened, or replaced by a rename, as a file
    not_a_folder,    // a file where a folder is expected
};

// The code of the std::error_code the OS layer gives for the failure: errno's (generic) on
// Linux; on Windows the system's error code (system): ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (Windows opens and replaces no folder as a file),
// ERROR_DIRECTORY.
std::error_code system_error_code(SystemError error);

// The text of the OS layer's Error for the failure (its long form): strerror's on Linux ("No
// such file or directory"); on Windows the system's message for the code, as FormatMessageW
// gives it on the machine running the test, followed by the code: "<message> (error 2)".
std::string system_error_text(SystemError error);

// The permissions std::filesystem reports for a file given `bits` by std::filesystem::permissions:
// the bits themselves on Linux. Windows keeps only a read-only attribute, set when `bits` lacks
// the owner's write bit: the C runtime reports a file without it as readable and writable by
// everyone, and one with it as readable by everyone (for a name without an extension).
std::filesystem::perms reported_permissions(std::filesystem::perms bits);

// This process's resident memory and its peak, in KiB: VmRSS and VmHWM of /proc/self/status on
// Linux, the working set and its peak (GetProcessMemoryInfo) on Windows; -1 when unknown.
struct ResidentMemory {
    long now_kib = -1;
    long peak_kib = -1;
};
ResidentMemory resident_memory();

// Starts the peak again from the current resident memory (clear_refs on Linux). Windows has no
// such call: there the peak stays the process's own, which only makes a growth measured from
// it larger.
void restart_peak_resident_memory();

// An environment variable of this process, its name and value UTF-8; nullopt when it is not set.
// On Windows read from the C runtime's copy (_wgetenv), which the OS layer reads.
std::optional<std::string> environment_variable(const std::string& name);

// Sets the variable (nullopt removes it): setenv and unsetenv on Linux; on Windows both the C
// runtime's copy and the system's (_wputenv_s), so that getenv, _wgetenv and the programs this
// process starts all see it. The C runtime's copy of a running process holds no empty variable:
// an empty value removes the variable there, and only the programs started later find it empty.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A TCP client of 127.0.0.1 (BSD sockets on Linux, Winsock on Windows), closed when destroyed.
class LoopbackClient {
public:
    // Connects to the port, as a browser would; `connected` tells whether it could.
    explicit LoopbackClient(std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_socket != -1; }
    // Sends every byte; false when the system refuses them (once the listener has closed the
    // connection, or when it is not connected).
    bool send(std::string_view bytes);
    // Tells the listener that nothing more will come.
    void finish_sending();
    // Everything the listener sends until it closes the connection.
    std::string receive_all();
    // Closes the connection (the listener's side then reads its end).
    void close();

private:
    std::intptr_t m_socket = -1;
};

#if defined(_WIN32)
// This process's id.
unsigned long current_process_id();

// When the process with this id started (its creation time), or nullopt when the system knows
// no process by that id: a process is known while it runs and, once ended, while any handle to
// it is open. The time tells it from a later process given the same id.
std::optional<std::uint64_t> process_start_time(unsigned long id);
#endif  // Windows: process ids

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
