// Runs the built ov-shell with standard input, output and error closed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "test_support.hpp"

extern char** environ;

namespace ov {
namespace {

// A loopback listener that takes one connection and never answers it.
class SilentServer {
public:
    SilentServer() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (m_client >= 0) ::close(m_client);
        ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // Whether a client connected within the time.
    bool accept_one(int milliseconds) {
        pollfd watched{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (::poll(&watched, 1, milliseconds) != 1) return false;
        m_client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

private:
    int m_fd;
    int m_client = -1;
    std::uint16_t m_port = 0;
};

std::string link_target(const std::filesystem::path& link) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    return ec ? "(closed)" : target.string();
}

// With all three closed at start, the update phase's connection must not take one of them: the
// log's echo to standard output would go into it. Each is /dev/null instead.
TEST(Startup, ClosedStandardStreamsAreOpenedOnDevNull) {
    test::TempDir dir;
    SilentServer server;
    std::vector<std::string> words{test::built_program("ov-shell").string(),
                                   "--channel",
                                   server.url(),
                                   "--update-only",
                                   "--data",
                                   (dir / "data").string()};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const bool connected = server.accept_one(30'000);  // the shell now waits for the release
    std::array<std::string, 3> streams;
    for (int fd = 0; fd < 3; ++fd)
        streams[fd] = link_target("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    ASSERT_TRUE(connected);
    EXPECT_EQ(streams, (std::array<std::string, 3>{"/dev/null", "/dev/null", "/dev/null"}));
}

}  // namespace
}  // namespace ov
