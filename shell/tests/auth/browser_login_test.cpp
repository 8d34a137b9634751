#include "auth/browser_login.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "auth/login_callback.hpp"
#include "auth/proof_key.hpp"
#include "auth/real_session_ops.hpp"
#include "auth_endpoint.hpp"
#include "loopback_client.hpp"

namespace ov {
namespace {

using namespace std::chrono_literals;
using test::get_request;
using test::round_trip;

const std::string FAILURE_PAGE = result_page_response(false);
const std::string SUCCESS_PAGE = result_page_response(true);
const std::string NOT_FINISHED = "The login did not finish. Try again.";

std::string outcome_text(const Result<AppSession>& result) {
    return result ? "session " + result->token + " (" + result->username + ")"
                  : result.error().long_form();
}

// A started login whose wait runs on a thread of its own, as in the login job.
class RunningLogin {
public:
    explicit RunningLogin(std::string site = "http://127.0.0.1:9", bool join = false,
                          std::chrono::milliseconds time_limit = LOGIN_TIME_LIMIT)
        : m_site(std::move(site)) {
        auto started = start_browser_login(m_site, join);
        if (!started) throw std::runtime_error(started.error().long_form());
        m_login = std::move(*started);
        m_port = *m_login.listener.local_port();
        m_result = std::async(std::launch::async, [this, time_limit] {
            return wait_for_login_callback(m_site, m_login, m_cancel, time_limit);
        });
    }
    ~RunningLogin() {
        m_cancel = true;
        if (m_result.valid()) m_result.wait();
    }

    std::uint16_t port() const { return m_port; }
    const BrowserLogin& login() const { return m_login; }
    void cancel() { m_cancel = true; }
    bool still_waiting(std::chrono::milliseconds for_how_long = 300ms) {
        return m_result.wait_for(for_how_long) == std::future_status::timeout;
    }
    std::string outcome() { return outcome_text(m_result.get()); }
    std::future<Result<AppSession>>& result() { return m_result; }

private:
    std::string m_site;
    BrowserLogin m_login;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_cancel{false};
    std::future<Result<AppSession>> m_result;
};

TEST(BrowserLogin, LoginAddress) {
    EXPECT_EQ(login_address("https://oakvale.example/", 5123, "CH", false),
              "https://oakvale.example/api/auth/login/?app=5123&ch=CH&next=/");
    EXPECT_EQ(login_address("https://oakvale.example", 80, "CH", true),
              "https://oakvale.example/api/auth/login/?app=80&ch=CH&next=/&join=1");
}

TEST(BrowserLogin, StartListensOnLoopbackWithAFreshProofKey) {
    auto first = start_browser_login("https://oakvale.example//", true);
    auto second = start_browser_login("https://oakvale.example", false);
    ASSERT_TRUE(first && second);
    const auto port = first->listener.local_port();
    ASSERT_TRUE(port);
    EXPECT_NE(*port, 0);
    EXPECT_EQ(first->verifier.size(), 43u);
    EXPECT_NE(first->verifier, second->verifier);
    const std::string challenge = derive_proof_key(std::array<unsigned char, 32>{}).challenge;
    EXPECT_EQ(challenge.size(), 43u);
    const std::string prefix =
        "https://oakvale.example/api/auth/login/?app=" + std::to_string(*port) + "&ch=";
    ASSERT_TRUE(first->login_url.starts_with(prefix)) << first->login_url;
    EXPECT_TRUE(first->login_url.ends_with("&next=/&join=1"));
    EXPECT_EQ(first->login_url.size(), prefix.size() + 43 + std::string("&next=/&join=1").size());
    // Nothing is pending yet: accept returns at once.
    const auto accepted = first->listener.accept();
    ASSERT_TRUE(accepted);
    EXPECT_FALSE(*accepted);
}

TEST(BrowserLogin, CallbacksEndTheWaitWithTheirDecision) {
    struct Case {
        std::string target;
        bool success_page;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"/done", false, NOT_FINISHED},
        {"/done?", false, NOT_FINISHED},
        {"/done?state=x&codes=1", false, NOT_FINISHED},
        {"/done?error=banned&code=abc", true, "This account is banned."},
        {"/done?code=abc&error=off", true, "Logging in is off on the server right now."},
        {"/done?error=Banned", false, NOT_FINISHED},
        {"/done?error=&error=off", false, NOT_FINISHED},
        {"/done?error=ban%6Eed", false, "This account is banned."},
    };
    for (const auto& c : cases) {
        RunningLogin login;
        EXPECT_EQ(round_trip(login.port(), get_request(c.target)),
                  c.success_page ? SUCCESS_PAGE : FAILURE_PAGE)
            << c.target;
        EXPECT_EQ(login.outcome(), c.outcome) << c.target;
    }
}

TEST(BrowserLogin, OtherTargetsGetTheNotFoundAnswerAndTheWaitGoesOn) {
    RunningLogin login;
    for (const std::string& request :
         {get_request("/favicon.ico"), get_request("/done/"), get_request("/done/?code=x"),
          std::string("POST /doneX HTTP/1.1\r\n\r\n"), std::string("nonsense\r\n\r\n"),
          std::string("GET  /done HTTP/1.1\r\n\r\n")}) {
        const std::string answer = round_trip(login.port(), request);
        EXPECT_EQ(answer, NOT_FOUND_RESPONSE) << request;
        EXPECT_EQ(answer.size(), 64u);
    }
    EXPECT_TRUE(login.still_waiting());
    // Any method, headers cut short: the callback target is all that counts.
    EXPECT_EQ(round_trip(login.port(), "POST /done?error=off"), FAILURE_PAGE);
    EXPECT_EQ(login.outcome(), "Logging in is off on the server right now.");
}

TEST(BrowserLogin, SilentConnectionIsDroppedAfterTheReceiveLimit) {
    RunningLogin login;
    test::LoopbackClient silent(login.port());
    ASSERT_TRUE(silent.connected());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.receive_all(), NOT_FOUND_RESPONSE);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 4500ms);
    EXPECT_LT(waited, 30s);
    EXPECT_TRUE(login.still_waiting(100ms));
    EXPECT_EQ(round_trip(login.port(), get_request("/done?error=x")), FAILURE_PAGE);
    EXPECT_EQ(login.outcome(), NOT_FINISHED);
}

// A local client that sends its request a byte at a time, each just inside the old per-read
// limit, until told to stop or out of bytes.
class SlowClient {
public:
    SlowClient(std::uint16_t port, std::string request)
        : m_client(port), m_sender([this, request = std::move(request)] {
              std::unique_lock lock(m_mutex);
              for (const char byte : request) {
                  if (!m_client.send(std::string_view(&byte, 1))) return;
                  if (m_stop.wait_for(lock, 4s, [this] { return m_stopped; })) return;
              }
          }) {}
    ~SlowClient() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_stop.notify_all();
        m_sender.join();
    }
    bool connected() const { return m_client.connected(); }
    std::string answer() { return m_client.receive_all(); }

private:
    test::LoopbackClient m_client;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopped = false;
    std::thread m_sender;
};

// A client that trickles its request holds the listener for one deadline at most: the real
// callback behind it is answered after that deadline, and cancel works while it trickles.
TEST(BrowserLogin, ASlowClientHoldsTheListenerForOneDeadlineAtMost) {
    {
        RunningLogin login;
        std::future<std::string> real;  // ends after the slow client, whatever the outcome
        SlowClient slow(login.port(), get_request("/done?code=slow"));
        ASSERT_TRUE(slow.connected());
        std::this_thread::sleep_for(200ms);  // the slow client is the one being served
        const auto start = std::chrono::steady_clock::now();
        real = std::async(std::launch::async, [&] {
            return round_trip(login.port(), get_request("/done?error=banned"));
        });
        ASSERT_EQ(login.result().wait_for(20s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);  // one 5 s deadline, with margin
        EXPECT_EQ(login.outcome(), "This account is banned.");
        EXPECT_EQ(real.get(), FAILURE_PAGE);
        EXPECT_EQ(slow.answer(), NOT_FOUND_RESPONSE);
    }
    {
        RunningLogin login;
        SlowClient slow(login.port(), get_request("/done?code=slow"));
        ASSERT_TRUE(slow.connected());
        std::this_thread::sleep_for(1s);
        const auto start = std::chrono::steady_clock::now();
        login.cancel();
        ASSERT_EQ(login.result().wait_for(20s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // within a poll, with margin
        EXPECT_EQ(login.outcome(), "cancelled");
    }
    {
        RunningLogin login("http://127.0.0.1:9", false, 1s);
        SlowClient slow(login.port(), get_request("/done?code=slow"));
        ASSERT_TRUE(slow.connected());
        ASSERT_EQ(login.result().wait_for(20s), std::future_status::ready);
        EXPECT_EQ(login.outcome(), "The login took too long. Try again.");
    }
}

TEST(BrowserLogin, CancelEndsTheWaitWithinAPoll) {
    RunningLogin login;
    EXPECT_TRUE(login.still_waiting(250ms));
    const auto start = std::chrono::steady_clock::now();
    login.cancel();
    ASSERT_EQ(login.result().wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // one 100 ms sleep, with margin
    EXPECT_EQ(login.outcome(), "cancelled");

    auto started = start_browser_login("https://oakvale.example", false);
    ASSERT_TRUE(started);
    const std::atomic<bool> already{true};
    EXPECT_EQ(outcome_text(wait_for_login_callback("https://oakvale.example", *started, already)),
              "cancelled");
}

TEST(BrowserLogin, WaitEndsAfterTheTimeLimit) {
    RunningLogin login("http://127.0.0.1:9", false, 300ms);
    ASSERT_EQ(login.result().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(login.outcome(), "The login took too long. Try again.");
}

TEST(BrowserLogin, CodeIsTradedWithTheVerifier) {
    struct Case {
        int status;
        std::string answer;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {200, R"({"token":"t-1","user":{"name":"Ann"}})", "session t-1 (Ann)"},
        {200, R"({"token":"t-2"})", "session t-2 ()"},
        {401, "", NOT_FINISHED},
        {403, "", "server said 403"},
        {200, R"({"user":{"name":"Ann"}})", "no token in the answer"},
    };
    for (const auto& c : cases) {
        test::AuthEndpoint site(c.status, c.answer);
        RunningLogin login(site.site("/"));
        EXPECT_EQ(round_trip(login.port(), get_request("/done?code=a%2Bb+c%&state=s")),
                  SUCCESS_PAGE);
        EXPECT_EQ(login.outcome(), c.outcome) << c.status << " " << c.answer;
        const auto seen = site.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].body,
                  R"({"code":"a+b c%","verifier":")" + login.login().verifier + "\"}");
    }
}

TEST(BrowserLogin, UnreachableSiteForTheCodeExchange) {
    RunningLogin login("http://127.0.0.1:9");
    EXPECT_EQ(round_trip(login.port(), get_request("/done?code=c")), SUCCESS_PAGE);
    EXPECT_TRUE(login.outcome().starts_with("cannot reach the server ("));
}

#if !defined(_WIN32)
// Linux only: a limit on a process's sockets (RLIMIT_NOFILE) has no counterpart on Windows, so
// a socket that cannot be made is not shown there.

// Run in a child process: with no file descriptor left, the listener's socket cannot be made.
[[noreturn]] void start_without_descriptors() {
    rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    const int lowest_free = dup(0);
    close(lowest_free);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &none);
    const auto started = start_browser_login("https://oakvale.example", false);
    setrlimit(RLIMIT_NOFILE, &before);
    std::fputs(started ? "started" : started.error().long_form().c_str(), stderr);
    std::exit(started ? 1 : 0);
}

TEST(BrowserLogin, ListenFailureNamesTheAddress) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need file descriptors that the limit takes away";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_without_descriptors(), testing::ExitedWithCode(0),
                "^listen on 127.0.0.1: Too many open files$");
}
#endif  // !_WIN32

TEST(SessionOps, BrowserLoginReportsTheAddressAndClosesTheListener) {
    const SessionOps ops = real_session_ops();
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::string login_url;
    std::uint16_t port = 0;
    std::future<std::string> browser;
    const auto result =
        ops.browser_login("https://oakvale.example/", true, cancel, [&](const std::string& url) {
            login_url = url;
            const auto at = url.find("app=") + 4;
            port = static_cast<std::uint16_t>(std::stoi(url.substr(at, url.find('&', at) - at)));
            browser = std::async(std::launch::async, [port] {
                return round_trip(port, get_request("/done?error=banned"));
            });
        });
    EXPECT_EQ(outcome_text(result), "This account is banned.");
    EXPECT_EQ(browser.get(), FAILURE_PAGE);
    EXPECT_TRUE(login_url.starts_with("https://oakvale.example/api/auth/login/?app="));
    EXPECT_TRUE(login_url.ends_with("&join=1"));
    // A second callback finds nobody listening.
    EXPECT_FALSE(test::LoopbackClient(port).connected());

    cancel->store(true);
    bool listening = false;
    EXPECT_EQ(outcome_text(ops.browser_login("https://oakvale.example", false, cancel,
                                             [&](const std::string&) { listening = true; })),
              "cancelled");
    EXPECT_TRUE(listening);
}

}  // namespace
}  // namespace ov
