// Transfers side by side through a pool, against servers on 127.0.0.1 and a folder.
#include <curl/curl.h>

#if !defined(_WIN32)
#include <sys/mount.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "first_connection_server.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/fetch/transfer_pool.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

using std::chrono::milliseconds;

source::Http http_source(const test::TestHttpServer& server, const AgentLimits& limits = {}) {
    return source::Http{server.url(), make_agent(limits).value()};
}

// Holds each request until `together` requests are held at once (or the last of `total` has
// come, or a while has passed), and records the most held at once and the client ports.
class Rendezvous {
public:
    Rendezvous(int together, int total) : m_together(together), m_total(total) {}
    void arrive(int port) {
        std::unique_lock lock(m_mutex);
        m_ports.insert(port);
        m_most = std::max(m_most, ++m_held);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, milliseconds(2000),
                           [this] { return m_held >= m_together || m_arrived == m_total; });
        --m_held;
    }
    int most() {
        const std::lock_guard lock(m_mutex);
        return m_most;
    }
    std::size_t ports() {
        const std::lock_guard lock(m_mutex);
        return m_ports.size();
    }

private:
    int m_together;
    int m_total;
    int m_arrived = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_most = 0;
    std::set<int> m_ports;
};

// Fetches "n/0", "n/1"... into the sinks, starting each as the pool has room, never more than
// six at once; each must end well and hold "body {i}".
void fetch_numbered(TransferPool& pool, std::vector<StringSink>& sinks) {
    const std::size_t count = sinks.size();
    std::size_t next = 0;
    std::size_t ended = 0;
    while (ended < count) {
        while (next < count && pool.has_room()) {
            pool.start(next, "n/" + std::to_string(next), sinks[next]);
            ++next;
        }
        EXPECT_LE(pool.running(), 6u);
        for (const auto& end : pool.run()) {
            EXPECT_TRUE(end.outcome) << end.outcome.error().long_form();
            ++ended;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(sinks[i].body, "body " + std::to_string(i));
}

// Answers "n/{i}" with "body {i}", each request held at the rendezvous.
void serve_numbered(test::TestHttpServer& server, Rendezvous& rendezvous) {
    server.routes().Get(R"(/n/(\d+))",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            rendezvous.arrive(request.remote_port);
                            response.set_content("body " + request.matches[1].str(), "text/plain");
                        });
}

TEST(TransferPool, RunsSixAtOnceOverSixReusedConnections) {
    test::TestHttpServer server;
    server.routes().set_keep_alive_max_count(100);
    constexpr std::size_t COUNT = 30;
    Rendezvous rendezvous(6, COUNT);
    serve_numbered(server, rendezvous);
    auto pool = TransferPool::open(http_source(server)).value();

    std::vector<StringSink> sinks(COUNT);
    fetch_numbered(*pool, sinks);
    EXPECT_EQ(rendezvous.most(), 6);
    EXPECT_LE(rendezvous.ports(), 6u);
}

#if !defined(_WIN32)
// Linux only: it lays a certificate over the system's store in a private mount table, and the
// Windows build's test server has no TLS (no OpenSSL there).

// Over TLS the pool first waits to learn whether the server multiplexes. A server of HTTP/1.1
// that closes every connection after one answer has told it so with its first answer: from then
// on six run at once, as over plain HTTP.
TEST(TransferPool, AnHttpsServerThatClosesEveryConnectionStillServesSixAtOnce) {
    test::TempDir dir;
    const auto certificate = test::make_test_certificate(dir.path());
    test::TestHttpServer server(
        std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
    server.routes().set_keep_alive_max_count(1);
    constexpr std::size_t COUNT = 30;
    Rendezvous rendezvous(6, COUNT);
    serve_numbered(server, rendezvous);
    // The pool trusts the system's store only: the child lays the certificate over it.
    const char* store = curl_version_info(CURLVERSION_NOW)->cainfo;
    ASSERT_NE(store, nullptr);
    const auto status = test::run_with_private_mounts([&] {
        if (::mount(certificate.cert.c_str(), store, nullptr, MS_BIND, nullptr) != 0) return 3;
        auto pool = TransferPool::open(http_source(server)).value();
        std::vector<StringSink> sinks(COUNT);
        fetch_numbered(*pool, sinks);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_TRUE(status) << "no user namespace of its own";
    EXPECT_EQ(*status, 0) << "3: the certificate cannot be laid over " << store;
    EXPECT_EQ(rendezvous.most(), 6);
    EXPECT_EQ(rendezvous.ports(), COUNT);
}
#endif  // !_WIN32

TEST(TransferPool, TransfersWhoseConnectionIsResetAreTriedAgainOneAtATime) {
    test::TempDir dir;
    constexpr std::size_t COUNT = 12;
    for (std::size_t i = 0; i < COUNT; ++i)
        test::write_file(dir / ("n/" + std::to_string(i)), "body " + std::to_string(i));
    test::FirstConnectionServer server(dir.path());
    auto pool = TransferPool::open(source::Http{server.url(), make_agent().value()}).value();

    std::vector<StringSink> sinks(COUNT);
    fetch_numbered(*pool, sinks);
    // Six started at once: the five other connections were reset, and nothing was asked twice.
    EXPECT_GT(server.resets(), 0);
    EXPECT_EQ(server.answered(), static_cast<int>(COUNT));
    // An answer that a retry cannot change ends the transfer as before.
    EXPECT_EQ(fetch_alone(*pool, "missing").error().long_form(),
              "GET " + server.url() + "missing: The requested URL returned error: 404");
    EXPECT_EQ(server.answered(), static_cast<int>(COUNT) + 1);
}

TEST(TransferPool, EndsAsFetchWouldForEachKindOfAnswer) {
    test::TestHttpServer server;
    server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("fine", "text/plain");
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/ok");
    });
    server.routes().Get("/long", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(100, 'x'), "text/plain");
    });
    server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        server.stall(milliseconds(5000));
        response.set_content("late", "text/plain");
    });
    server.routes().Get("/refused", [](const httplib::Request&, httplib::Response& response) {
        response.status = 403;
        response.set_content("not for you", "text/plain");
    });
    // A byte every 150 ms: never silent for the read limit, far below the speed floor.
    server.routes().Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= 20) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(milliseconds(150));
                                                  return sink.write("t", 1);
                                              });
    });
    AgentLimits limits;
    limits.read = milliseconds(300);
    limits.min_speed = 1000;
    limits.min_speed_window = milliseconds(1000);
    limits.max_body = 10;
    const auto source = http_source(server, limits);
    auto pool = TransferPool::open(source).value();

    for (const char* key :
         {"ok", "moved", "long", "silent", "refused", "missing", "a/../ok", "trickle"}) {
        SCOPED_TRACE(key);
        const auto alone = fetch(source, key);
        const auto pooled = fetch_alone(*pool, key);
        ASSERT_EQ(pooled.has_value(), alone.has_value());
        if (alone)
            EXPECT_EQ(*pooled, *alone);
        else
            EXPECT_EQ(pooled.error().long_form(), alone.error().long_form());
    }
    EXPECT_EQ(fetch_alone(*pool, "trickle").error().long_form(),
              "too slow: less than 1000 bytes/s for 1 s");
}

TEST(TransferPool, CancelledTransfersLeaveThePoolReady) {
    test::TestHttpServer server;
    server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        server.stall(milliseconds(5000));
        response.set_content("late", "text/plain");
    });
    server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("fine", "text/plain");
    });
    auto pool = TransferPool::open(http_source(server)).value();
    std::vector<StringSink> sinks(3);
    for (std::uint64_t i = 0; i < sinks.size() - 1; ++i)
        pool->start(i, "silent", sinks[i]);
    pool->start(2, "../ok", sinks[2]);  // ends at once, reported by the next run()
    EXPECT_EQ(pool->running(), 3u);
    pool->cancel_all();
    EXPECT_EQ(pool->running(), 0u);
    EXPECT_TRUE(pool->run().empty());
    EXPECT_EQ(fetch_alone(*pool, "ok").value(), "fine");
}

TEST(TransferPool, AFolderIsReadOneFileAtATimeAsFetchReadsIt) {
    test::TempDir dir;
    test::write_file(dir / "a.bin", std::string(300'000, 'a'));
    const UpdateSource source = source::Folder{dir.path()};
    auto pool = TransferPool::open(source).value();
    StringSink first;
    StringSink second;
    pool->start(1, "a.bin", first);
    EXPECT_FALSE(pool->has_room());
    auto ended = pool->run();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id, 1u);
    EXPECT_EQ(first.body, fetch(source, "a.bin").value());
    for (const char* key : {"missing.bin", "../a.bin"}) {
        pool->start(2, key, second);
        ended = pool->run();
        ASSERT_EQ(ended.size(), 1u);
        ASSERT_FALSE(ended[0].outcome);
        EXPECT_EQ(ended[0].outcome.error().long_form(), fetch(source, key).error().long_form());
    }
}

}  // namespace
}  // namespace ov
