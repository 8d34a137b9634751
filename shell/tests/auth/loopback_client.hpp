#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov::test {

// A plain TCP client of the loopback listener, as a browser would connect to it.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (m_fd < 0) throw std::runtime_error("socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient() { ::close(m_fd); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_connected; }
    void send(std::string_view bytes) {
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send");
    }
    // Whether every byte went out (false once the listener has closed the connection).
    bool try_send(std::string_view bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Tells the listener that nothing more will come.
    void finish_sending() { ::shutdown(m_fd, SHUT_WR); }
    // Everything the listener sends until it closes the connection.
    std::string receive_all() {
        std::string received;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        return received;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// Sends one request, closes the sending side and returns the whole answer.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
    LoopbackClient client(port);
    if (!client.connected()) throw std::runtime_error("connect");
    client.send(request);
    client.finish_sending();
    return client.receive_all();
}

inline std::string get_request(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace ov::test
