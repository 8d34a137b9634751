#include "updater/fetch/http_agent.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/loopback_socket.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpAgent, SendsItsUserAgentAndNoContentEncoding) {
    test::TestHttpServer server;
    httplib::Headers seen;
    std::string seen_body;
    std::string seen_method;
    server.routes().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        seen_body = req.body;
        seen_method = req.method;
        res.set_content("{}", "application/json");
    });
    const auto agent = make_agent().value();
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("echo");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
    request.body = std::string(2000, 'x');  // large enough for a client to want 100-continue
    const auto response = agent->send(request);
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{}");
    EXPECT_EQ(seen_method, "POST");
    EXPECT_EQ(seen_body, request.body);
    const auto header = [&](const std::string& name) {
        const auto found = seen.find(name);
        return found == seen.end() ? std::string("(none)") : found->second;
    };
#if defined(_WIN32)
    EXPECT_EQ(header("User-Agent"), "Oakvale/0.33.47 (windows-x86_64)");
#else
    EXPECT_EQ(header("User-Agent"), "Oakvale/0.33.47 (linux-x86_64)");
#endif
    EXPECT_EQ(header("Accept-Encoding"), "(none)");
    EXPECT_EQ(header("Authorization"), "Bearer t");
    EXPECT_EQ(header("Content-Type"), "application/json");
}

TEST(HttpAgent, AnErrorStatusComesBackWithoutItsBody) {
    test::TestHttpServer server;
    server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 410;
        res.set_content(std::string(100'000, 'e'), "text/plain");
    });
    server.routes().Get("/empty",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    const auto agent = make_agent().value();
    for (const auto& [path, status] : {std::pair{"gone", 410}, std::pair{"empty", 503}}) {
        const auto response = agent->send(get(server.url(path)));
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, "");
    }
    EXPECT_EQ(http_status_error(404).long_form(), "The requested URL returned error: 404");
}

TEST(HttpAgent, AnErrorStatusIsAnsweredWithoutWaitingForItsBody) {
    using namespace std::chrono_literals;
    test::TestHttpServer server;
    // Headers that announce a body, then silence until the server stops.
    server.routes().Get(R"(/held/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content_provider(100, "text/plain",
                                 [&](std::size_t, std::size_t, httplib::DataSink&) {
                                     server.stall(30s);
                                     return false;
                                 });
    });
    AgentLimits limits;
    limits.read = 20s;
    const auto agent = make_agent(limits).value();
    for (const int status : {401, 404, 503}) {
        const auto start = std::chrono::steady_clock::now();
        const auto response = agent->send(get(server.url("held/" + std::to_string(status))));
        ASSERT_TRUE(response) << status << ": " << response.error().error.long_form();
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << status;
    }
}

// A server on 127.0.0.1 that answers one connection with `head`, then sends `unit` every
// `every`, at most `count` times, and closes.
class TrickleServer {
public:
    TrickleServer(std::string head, std::string unit, std::chrono::milliseconds every, int count) {
        auto listener = platform::TcpListener::bind_loopback();
        if (!listener || !listener->set_non_blocking() || !listener->local_port())
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_listener = std::move(*listener);
        m_port = *m_listener.local_port();
        m_thread = std::thread([=, this] { serve(head, unit, every, count); });
    }
    ~TrickleServer() {
        m_stop = true;
        m_thread.join();
    }
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/slow"; }

private:
    void serve(const std::string& head, const std::string& unit, std::chrono::milliseconds every,
               int count) {
        // The listener does not block, so that the thread sees the end of the test.
        std::optional<platform::TcpConnection> connection;
        while (!m_stop && !connection) {
            auto accepted = m_listener.accept();
            if (!accepted) return;
            connection = std::move(*accepted);
            if (!connection) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_stop || !connection->set_blocking()) return;
        std::array<char, 4096> request{};
        (void)connection->receive(request);
        if (!connection->send_all(head)) return;
        for (int i = 0; i < count && !m_stop; ++i) {
            std::this_thread::sleep_for(every);
            if (!connection->send_all(unit)) break;
        }
    }

    platform::TcpListener m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Each byte comes well inside the read limit, yet the transfer is far below the speed floor:
// it fails once a whole window has gone by, in the headers as in the body.
TEST(HttpAgent, ATransferBelowTheSpeedFloorFails) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::string head, unit;
        bool in_body;
    } cases[] = {
        {"header lines", "HTTP/1.1 200 OK\r\n", "X-Pad: 1\r\n", false},
        {"body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x", true},
    };
    AgentLimits limits;
    limits.read = 10s;
    limits.min_speed = 1000;
    limits.min_speed_window = 400ms;
    for (const auto& c : cases) {
        // 10 bytes or 1 byte each 20 ms: 500 or 50 bytes a second, for at most 10 s.
        const TrickleServer server(c.head, c.unit, 20ms, 500);
        const auto response = make_agent(limits).value()->send(get(server.url()));
        ASSERT_FALSE(response) << c.name;
        EXPECT_EQ(response.error().error.long_form(), "too slow: less than 1000 bytes/s for 400 ms")
            << c.name;
        EXPECT_EQ(response.error().in_body, c.in_body) << c.name;
    }
    // Above the floor the same trickle arrives whole.
    const TrickleServer fast("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n",
                             std::string(100, 'f'), 20ms, 20);
    const auto response = make_agent(limits).value()->send(get(fast.url()));
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->body, std::string(2000, 'f'));
}

TEST(HttpAgent, RedirectsLeaveTheOriginOnlyWhenTheRequestAllows) {
    test::TestHttpServer other;
    int other_hits = 0;
    other.routes().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++other_hits;
        res.set_content("other", "text/plain");
    });
    test::TestHttpServer server;
    server.routes().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other.url("x"), 307);
    });
    server.routes().Get("/near", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/here", 302);
    });
    server.routes().Get("/here", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("here", "text/plain");
    });
    const std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port());
    const struct {
        std::string path;
        Redirects rule;
        std::string body_or_error;
        int other_hits;
    } cases[] = {
        {"away", Redirects::any_but_downgrade, "other", 1},
        {"away", Redirects::same_origin,
         "redirect to another origin refused (" + other_origin + ")", 1},
        {"near", Redirects::same_origin, "here", 1},
        {"near", Redirects::any_but_downgrade, "here", 1},
    };
    const auto agent = make_agent().value();
    for (const auto& c : cases) {
        HttpRequest request = get(server.url(c.path));
        request.redirects = c.rule;
        const auto response = agent->send(request);
        if (response) {
            EXPECT_EQ(response->body, c.body_or_error) << c.path;
        } else {
            EXPECT_EQ(response.error().error.long_form(), c.body_or_error) << c.path;
            EXPECT_FALSE(response.error().in_body);
        }
        EXPECT_EQ(other_hits, c.other_hits) << c.path;
    }
}

TEST(HttpAgent, StopsSilentlyAtTheBodyLimit) {
    test::TestHttpServer server;
    server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'b') + "tail", "application/octet-stream");
    });
    AgentLimits limits;
    limits.max_body = 5000;
    const auto agent = make_agent(limits).value();
    const auto response = agent->send(get(server.url("big")));
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->body, std::string(5000, 'b'));
}

TEST(HttpAgent, IgnoresProxyEnvironmentVariables) {
    test::TestHttpServer server;
    server.routes().Get("/direct", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    std::vector<std::unique_ptr<test::ScopedEnvironmentVariable>> proxies;
    for (const char* name : names)
        proxies.push_back(
            std::make_unique<test::ScopedEnvironmentVariable>(name, "http://127.0.0.1:9"));
    // Empty: the C runtime's copy on Windows holds no empty variable, and removes it instead.
    const test::ScopedEnvironmentVariable no_proxy("no_proxy", "");
    const auto response = make_agent().value()->send(get(server.url("direct")));
    proxies.clear();
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->body, "direct");
}

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
// Linux only: the Windows build's test server has no TLS (no OpenSSL there), and Schannel under
// Wine accepts a self-signed certificate, so the refusal cannot be shown under Wine.
TEST(HttpAgent, RefusesAServerWhoseCertificateIsNotTrusted) {
    test::TempDir dir;
    const auto certificate = test::make_test_certificate(dir.path());
    test::TestHttpServer server(
        std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
    bool answered = false;
    server.routes().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        answered = true;
        res.set_content("secret", "text/plain");
    });
    const auto response = make_agent().value()->send(get(server.url("x")));
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().in_body);
    EXPECT_NE(response.error().error.long_form().find("self-signed certificate"), std::string::npos)
        << response.error().error.long_form();
    EXPECT_FALSE(answered);
}
#endif  // CPPHTTPLIB_OPENSSL_SUPPORT

}  // namespace
}  // namespace ov
