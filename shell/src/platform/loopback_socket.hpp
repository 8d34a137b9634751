#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// The system's socket handle (a file descriptor here, a SOCKET on Windows); -1 when closed.
using NativeSocket = std::intptr_t;

// Owns one socket: closes it when destroyed or replaced.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(NativeSocket socket) : m_socket(socket) {}
    ~UniqueSocket() { close(); }
    UniqueSocket(UniqueSocket&& other) noexcept;
    UniqueSocket& operator=(UniqueSocket&& other) noexcept;
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    NativeSocket get() const { return m_socket; }
    bool is_open() const { return m_socket != -1; }
    void close();

private:
    NativeSocket m_socket = -1;
};

// One accepted TCP connection; closed when destroyed. Errors carry the system's text.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(NativeSocket socket) : m_socket(socket) {}

    Result<void> set_blocking();
    // How long one receive waits for data before it fails.
    Result<void> set_receive_limit(std::chrono::milliseconds limit);
    // Whether a receive would return at once (data, the peer's close or an error), waiting up to
    // the limit for it.
    Result<bool> wait_readable(std::chrono::milliseconds limit);
    // Bytes received into the buffer; 0 when the peer has closed its side.
    Result<std::size_t> receive(std::span<char> buffer);
    // Sends every byte; a peer that has gone away is an error, never a signal.
    Result<void> send_all(std::string_view bytes);
    void close() { m_socket.close(); }
    // Closes the connection with a reset instead of an orderly end: the peer's next receive
    // fails, as when a server drops a connection that it will not serve.
    void reset();

private:
    UniqueSocket m_socket;
};

// A TCP listener on 127.0.0.1; closed when destroyed.
class TcpListener {
public:
    TcpListener() = default;

    // Listens on 127.0.0.1 on a port the system chooses.
    static Result<TcpListener> bind_loopback();
    // accept() then returns at once when no connection is pending.
    Result<void> set_non_blocking();
    Result<std::uint16_t> local_port() const;
    // The next pending connection, or nullopt when none is pending. A connection that failed
    // before it was accepted (reset by its peer, say) counts as none pending.
    Result<std::optional<TcpConnection>> accept();
    bool is_open() const { return m_socket.is_open(); }
    void close() { m_socket.close(); }

private:
    explicit TcpListener(NativeSocket socket) : m_socket(socket) {}
    UniqueSocket m_socket;
};

}  // namespace ov::platform
