// A server on 127.0.0.1 that serves a folder over HTTP/1.1 on the first connection it accepts
// (kept open for every request on it) and resets every later connection at once, unanswered: a
// server behind a limit of one connection per client.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/loopback_socket.hpp"
#include "test_support.hpp"

namespace ov::test {

class FirstConnectionServer {
public:
    explicit FirstConnectionServer(std::filesystem::path folder) : m_folder(std::move(folder)) {
        auto listener = platform::TcpListener::bind_loopback();
        if (!listener || !listener->set_non_blocking() || !listener->local_port())
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_listener = std::move(*listener);
        m_port = *m_listener.local_port();
        m_thread = std::thread([this] { accept_all(); });
    }
    ~FirstConnectionServer() {
        m_stop = true;
        m_thread.join();
        if (m_server.joinable()) m_server.join();
    }
    FirstConnectionServer(const FirstConnectionServer&) = delete;
    FirstConnectionServer& operator=(const FirstConnectionServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int resets() const { return m_resets; }
    // The requests that it answered or began to answer.
    int answered() const { return m_answered; }

private:
    // The listener does not block, so that the thread sees the end of the test.
    void accept_all() {
        while (!m_stop) {
            auto accepted = m_listener.accept();
            if (!accepted) return;
            if (!*accepted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (!m_server.joinable()) {
                m_server = std::thread(
                    [this, connection = std::move(**accepted)]() mutable { serve(connection); });
                continue;
            }
            ++m_resets;  // before the client can see it
            accepted->value().reset();
        }
    }

    void serve(platform::TcpConnection& connection) {
        if (!connection.set_blocking()) return;
        std::string received;
        std::array<char, 4096> buffer{};
        while (!m_stop) {
            const auto end = received.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Waits in short steps, so that the thread sees the end of the test.
                const auto readable = connection.wait_readable(std::chrono::milliseconds(20));
                if (!readable) break;
                if (!*readable) continue;
                const auto got = connection.receive(buffer);
                if (!got || *got == 0) break;
                received.append(buffer.data(), *got);
                continue;
            }
            answer(connection, received.substr(0, received.find("\r\n")));
            received.erase(0, end + 4);
        }
    }

    // Answers "GET /{path} HTTP/1.1" with the file or a 404.
    void answer(platform::TcpConnection& connection, const std::string& request_line) {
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
        (void)connection.send_all(response);
    }

    std::filesystem::path m_folder;
    platform::TcpListener m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
    std::thread m_server;
};

}  // namespace ov::test
