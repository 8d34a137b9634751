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

// One accepted TCP connection; closed when destroyed. Errors carry the system's text.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(NativeSocket socket) : m_socket(socket) {}
    ~TcpConnection() { close(); }
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    Result<void> set_blocking();
    // How long one receive waits for data before it fails.
    Result<void> set_receive_limit(std::chrono::milliseconds limit);
    // Bytes received into the buffer; 0 when the peer has closed its side.
    Result<std::size_t> receive(std::span<char> buffer);
    // Sends every byte; a peer that has gone away is an error, never a signal.
    Result<void> send_all(std::string_view bytes);
    void close();

private:
    NativeSocket m_socket = -1;
};

// A TCP listener on 127.0.0.1; closed when destroyed.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener() { close(); }
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on 127.0.0.1 on a port the system chooses.
    static Result<TcpListener> bind_loopback();
    // accept() then returns at once when no connection is pending.
    Result<void> set_non_blocking();
    Result<std::uint16_t> local_port() const;
    // The next pending connection, or nullopt when none is pending. A connection that failed
    // before it was accepted (reset by its peer, say) counts as none pending.
    Result<std::optional<TcpConnection>> accept();
    bool is_open() const { return m_socket != -1; }
    void close();

private:
    explicit TcpListener(NativeSocket socket) : m_socket(socket) {}
    NativeSocket m_socket = -1;
};

}  // namespace ov::platform
