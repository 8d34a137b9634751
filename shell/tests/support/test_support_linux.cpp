// The helpers that need the OS on Linux: running a program (posix_spawn), the environment, a
// loopback client (BSD sockets), a certificate made by openssl, and a private mount table.
#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace ov::test {

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          std::chrono::seconds limit) {
    TempDir scratch;
    const auto out_file = scratch / "out";
    const auto err_file = scratch / "err";

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : merged)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());

    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ProgramResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return value;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    const int status = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (status != 0) throw std::runtime_error("cannot set " + name);
}

LoopbackClient::LoopbackClient(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    m_socket = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

LoopbackClient::~LoopbackClient() {
    close();
}

bool LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent =
            ::send(static_cast<int>(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void LoopbackClient::finish_sending() {
    ::shutdown(static_cast<int>(m_socket), SHUT_WR);
}

std::string LoopbackClient::receive_all() {
    std::string received;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(static_cast<int>(m_socket), buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(got));
    return received;
}

void LoopbackClient::close() {
    if (m_socket != -1) ::close(static_cast<int>(std::exchange(m_socket, -1)));
}

TestCertificate make_test_certificate(const std::filesystem::path& folder) {
    TestCertificate made{folder / "cert.pem", folder / "key.pem"};
    const auto openssl =
        run_program("/usr/bin/openssl",
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", made.key.string(), "-out", made.cert.string(), "-days",
                     "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (openssl.status != 0) throw std::runtime_error("openssl req: " + openssl.err);
    return made;
}

namespace {

constexpr int NAMESPACE_REFUSED = 125;

// Writes a whole small text into a file of /proc; false when it cannot.
bool write_proc(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

}  // namespace

std::optional<int> run_with_private_mounts(const std::function<int()>& child) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A user namespace needs a process of one thread: the forked child is one.
        const bool isolated = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                              write_proc("/proc/self/setgroups", "deny") &&
                              write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                              write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        ::_exit(isolated ? child() : NAMESPACE_REFUSED);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return std::nullopt;
    if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
    if (WEXITSTATUS(status) == NAMESPACE_REFUSED) return std::nullopt;
    return WEXITSTATUS(status);
}

std::error_code system_error_code(SystemError error) {
    switch (error) {
        case SystemError::no_such_file:
        case SystemError::no_such_folder:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case SystemError::is_a_folder:
            return std::make_error_code(std::errc::is_a_directory);
        case SystemError::not_a_folder:
            return std::make_error_code(std::errc::not_a_directory);
    }
    throw std::invalid_argument("no such system error");
}

std::string system_error_text(SystemError error) {
    switch (error) {
        case SystemError::no_such_file:
        case SystemError::no_such_folder:
            return "No such file or directory";
        case SystemError::is_a_folder:
            return "Is a directory";
        case SystemError::not_a_folder:
            return "Not a directory";
    }
    throw std::invalid_argument("no such system error");
}

std::filesystem::perms reported_permissions(std::filesystem::perms bits) {
    return bits;
}

namespace {

// A figure of /proc/self/status, in KiB; -1 when it is missing.
long status_kib(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return -1;
}

}  // namespace

ResidentMemory resident_memory() {
    return {.now_kib = status_kib("VmRSS"), .peak_kib = status_kib("VmHWM")};
}

void restart_peak_resident_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace ov::test
