#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/loopback_socket.hpp"

namespace ov::platform {

namespace {

constexpr int LISTEN_BACKLOG = 16;

Error last_system_error() {
    return Error(std::generic_category().message(errno));
}

int fd_of(NativeSocket socket) {
    return static_cast<int>(socket);
}

Result<void> set_non_blocking_mode(NativeSocket socket, bool non_blocking) {
    int value = non_blocking ? 1 : 0;
    if (::ioctl(fd_of(socket), FIONBIO, &value) != 0) return fail(last_system_error());
    return {};
}

// accept() reports some failures of a connection that never got as far as being accepted;
// they say nothing about the listener, so the caller simply waits for the next one.
bool is_transient_accept_error(int code) {
    switch (code) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

}  // namespace

void UniqueSocket::close() {
    if (m_socket != -1) ::close(fd_of(std::exchange(m_socket, -1)));
}

Result<void> TcpConnection::set_blocking() {
    return set_non_blocking_mode(m_socket.get(), false);
}

Result<void> TcpConnection::set_receive_limit(std::chrono::milliseconds limit) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    if (::setsockopt(fd_of(m_socket.get()), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0)
        return fail(last_system_error());
    return {};
}

Result<bool> TcpConnection::wait_readable(std::chrono::milliseconds limit) {
    pollfd watched{.fd = fd_of(m_socket.get()), .events = POLLIN, .revents = 0};
    const int ready =
        ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(limit.count(), 0)));
    if (ready >= 0) return ready > 0;
    if (errno == EINTR) return false;  // the caller waits again
    return fail(last_system_error());
}

Result<std::size_t> TcpConnection::receive(std::span<char> buffer) {
    while (true) {
        const ssize_t got = ::recv(fd_of(m_socket.get()), buffer.data(), buffer.size(), 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(last_system_error());
    }
}

Result<void> TcpConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent =
            ::send(fd_of(m_socket.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

void TcpConnection::reset() {
    if (!m_socket.is_open()) return;
    const linger abort{.l_onoff = 1, .l_linger = 0};  // close sends a reset
    (void)::setsockopt(fd_of(m_socket.get()), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    m_socket.close();
}

Result<TcpListener> TcpListener::bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_system_error());
    TcpListener listener(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0)
        return fail(last_system_error());
    return listener;
}

Result<void> TcpListener::set_non_blocking() {
    return set_non_blocking_mode(m_socket.get(), true);
}

Result<std::uint16_t> TcpListener::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_of(m_socket.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(last_system_error());
    return ntohs(address.sin_port);
}

Result<std::optional<TcpConnection>> TcpListener::accept() {
    const int fd = ::accept4(fd_of(m_socket.get()), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<TcpConnection>(TcpConnection(fd));
    if (is_transient_accept_error(errno)) return std::optional<TcpConnection>();
    return fail(last_system_error());
}

}  // namespace ov::platform
