#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace ov::test {

// A cpp-httplib server on 127.0.0.1 (a free port) for one test. Handlers that must stall use
// stall(), which ends when the server is being stopped, so that the test never waits for them.
class TestHttpServer {
public:
    explicit TestHttpServer(
        std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server)), m_port(m_server->bind_to_any_port("127.0.0.1")) {
        if (m_port < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        // The socket listens from here on; requests wait in its backlog until the loop runs.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only reaches a running loop.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestHttpServer() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        m_server->stop();
        m_thread.join();
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& routes() { return *m_server; }
    int port() const { return m_port; }
    std::string url(std::string_view path = "") const {
        return scheme() + "://127.0.0.1:" + std::to_string(m_port) + "/" + std::string(path);
    }

    // Returns after the given time, or earlier when the server is being stopped.
    void stall(std::chrono::milliseconds longest) {
        std::unique_lock lock(m_mutex);
        m_stopped.wait_for(lock, longest, [this] { return m_stopping; });
    }

private:
    std::string scheme() const {
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
        if (dynamic_cast<httplib::SSLServer*>(m_server.get())) return "https";
#endif
        // Without OpenSSL (the Windows build's cpp-httplib) there is no HTTPS server.
        return "http";
    }

    std::unique_ptr<httplib::Server> m_server;
    int m_port;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

}  // namespace ov::test
