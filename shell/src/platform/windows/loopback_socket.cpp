#include "platform/loopback_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

constexpr int LISTEN_BACKLOG = 16;

SOCKET socket_of(NativeSocket socket) {
    return static_cast<SOCKET>(socket);
}

Error last_socket_error() {
    return windows_error(static_cast<DWORD>(::WSAGetLastError()));
}

// Winsock starts once per process and stays up until it ends.
Result<void> start_winsock() {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return fail(windows_error(static_cast<DWORD>(started)));
    return {};
}

Result<void> set_non_blocking_mode(NativeSocket socket, bool non_blocking) {
    u_long value = non_blocking ? 1 : 0;
    if (::ioctlsocket(socket_of(socket), FIONBIO, &value) != 0) return fail(last_socket_error());
    return {};
}

// accept() reports some failures of a connection that never got as far as being accepted;
// they say nothing about the listener, so the caller simply waits for the next one.
bool is_transient_accept_error(int code) {
    switch (code) {
        case WSAEWOULDBLOCK:
        case WSAEINTR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETDOWN:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
            return true;
        default:
            return false;
    }
}

}  // namespace

void UniqueSocket::close() {
    if (m_socket != -1) ::closesocket(socket_of(std::exchange(m_socket, -1)));
}

Result<void> TcpConnection::set_blocking() {
    return set_non_blocking_mode(m_socket.get(), false);
}

Result<void> TcpConnection::set_receive_limit(std::chrono::milliseconds limit) {
    const auto value = static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 1, INT_MAX));
    if (::setsockopt(socket_of(m_socket.get()), SOL_SOCKET, SO_RCVTIMEO,
                     reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return fail(last_socket_error());
    return {};
}

Result<bool> TcpConnection::wait_readable(std::chrono::milliseconds limit) {
    WSAPOLLFD watched{};
    watched.fd = socket_of(m_socket.get());
    watched.events = POLLRDNORM;
    const int ready = ::WSAPoll(
        &watched, 1, static_cast<INT>(std::clamp<std::int64_t>(limit.count(), 0, INT_MAX)));
    if (ready >= 0) return ready > 0;
    return fail(last_socket_error());
}

// The limit is kept as the socket's SO_RCVTIMEO, but a receive waits for it with WSAPoll
// first: Windows leaves a connection whose blocking receive timed out in an undefined state, and
// Wine ignores the option (the receive would wait for ever).
Result<std::size_t> TcpConnection::receive(std::span<char> buffer) {
    DWORD limit = 0;
    int size = sizeof limit;
    if (::getsockopt(socket_of(m_socket.get()), SOL_SOCKET, SO_RCVTIMEO,
                     reinterpret_cast<char*>(&limit), &size) != 0)
        return fail(last_socket_error());
    if (limit != 0) {
        auto readable = wait_readable(std::chrono::milliseconds(limit));
        if (!readable) return fail(readable.error());
        if (!*readable) return fail(windows_error(WSAETIMEDOUT));
    }
    const int wanted = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    const int got = ::recv(socket_of(m_socket.get()), buffer.data(), wanted, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    return fail(last_socket_error());
}

Result<void> TcpConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(socket_of(m_socket.get()), bytes.data(), chunk, 0);
        if (sent < 0) return fail(last_socket_error());
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

void TcpConnection::reset() {
    if (!m_socket.is_open()) return;
    const linger abort{1, 0};  // closesocket sends a reset
    (void)::setsockopt(socket_of(m_socket.get()), SOL_SOCKET, SO_LINGER,
                       reinterpret_cast<const char*>(&abort), sizeof abort);
    m_socket.close();
}

Result<TcpListener> TcpListener::bind_loopback() {
    if (auto started = start_winsock(); !started) return fail(started.error());
    // Not inherited by the programs the shell starts (the browser, a restarted build).
    const SOCKET raw =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) return fail(last_socket_error());
    TcpListener listener(static_cast<NativeSocket>(raw));
    // No other process may take over the port while the listener holds it.
    const BOOL exclusive = TRUE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0 ||
        ::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(raw, LISTEN_BACKLOG) != 0)
        return fail(last_socket_error());
    return listener;
}

Result<void> TcpListener::set_non_blocking() {
    return set_non_blocking_mode(m_socket.get(), true);
}

Result<std::uint16_t> TcpListener::local_port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(socket_of(m_socket.get()), reinterpret_cast<sockaddr*>(&address), &length) !=
        0)
        return fail(last_socket_error());
    return ntohs(address.sin_port);
}

// An accepted socket takes the listener's non-blocking mode: the caller sets the mode it wants.
Result<std::optional<TcpConnection>> TcpListener::accept() {
    const SOCKET raw = ::accept(socket_of(m_socket.get()), nullptr, nullptr);
    if (raw != INVALID_SOCKET) {
        ::SetHandleInformation(reinterpret_cast<HANDLE>(raw), HANDLE_FLAG_INHERIT, 0);
        return std::optional<TcpConnection>(TcpConnection(static_cast<NativeSocket>(raw)));
    }
    if (is_transient_accept_error(::WSAGetLastError())) return std::optional<TcpConnection>();
    return fail(last_socket_error());
}

}  // namespace ov::platform
