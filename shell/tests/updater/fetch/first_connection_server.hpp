// A server on 127.0.0.1 that serves a folder over HTTP/1.1 on the first connection it accepts
// (kept open for every request on it) and resets every later connection at once, unanswered: a
// server behind a limit of one connection per client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_support.hpp"

namespace ov::test {

class FirstConnectionServer {
public:
    explicit FirstConnectionServer(std::filesystem::path folder) : m_folder(std::move(folder)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { accept_all(); });
    }
    ~FirstConnectionServer() {
        // Wakes the accept and the read that the threads may be blocked in.
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int first = m_first.load(); first >= 0) ::shutdown(first, SHUT_RDWR);
        m_thread.join();
        if (m_server.joinable()) m_server.join();
        ::close(m_listener);
    }
    FirstConnectionServer(const FirstConnectionServer&) = delete;
    FirstConnectionServer& operator=(const FirstConnectionServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int resets() const { return m_resets; }
    // The requests that it answered or began to answer.
    int answered() const { return m_answered; }

private:
    void accept_all() {
        for (;;) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            if (m_first.load() < 0) {
                m_first = connection;
                m_server = std::thread([this, connection] { serve(connection); });
                continue;
            }
            const linger abort{1, 0};  // close sends a reset
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ++m_resets;  // before the client can see it
            ::close(connection);
        }
    }

    void serve(int connection) {
        std::string received;
        char buffer[4096];
        for (;;) {
            const auto end = received.find("\r\n\r\n");
            if (end == std::string::npos) {
                const auto got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                received.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            answer(connection, received.substr(0, received.find("\r\n")));
            received.erase(0, end + 4);
        }
        ::close(connection);
    }

    // Answers "GET /{path} HTTP/1.1" with the file or a 404.
    void answer(int connection, const std::string& request_line) {
        const auto path_start = request_line.find(" /");
        const auto path_end = request_line.rfind(' ');
        const auto path = request_line.substr(path_start + 2, path_end - path_start - 2);
        const auto file = m_folder / path;
        const bool found = std::filesystem::is_regular_file(file);
        const std::string body = found ? read_file(file) : "";
        std::string response = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
        response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Counted before the answer leaves: counted after it, the client may have the answer and
        // the test read the count first.
        ++m_answered;
        for (std::size_t sent = 0; sent < response.size();) {
            const auto wrote =
                ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    std::filesystem::path m_folder;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_first{-1};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
    std::thread m_server;
};

}  // namespace ov::test
