#include "main/state/jobs.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <fstream>
#include <thread>

#include "main/demo/demo.hpp"
#include "platform/main_event_loop.hpp"

namespace ov {
namespace {

using namespace std::chrono_literals;

// Collects what the jobs post through a real event loop until `count` events have arrived.
class Collector {
public:
    Collector() : m_loop(platform::make_main_event_loop()), m_proxy(m_loop->poster()) {}

    const EventProxy& proxy() const { return m_proxy; }

    std::vector<ShellEvent> run(std::size_t count) {
        std::vector<ShellEvent> events;
        m_proxy.bind([&](ShellEvent event) {
            events.push_back(std::move(event));
            if (events.size() == count) m_loop->quit(0);
        });
        // A bound on the wait: a job that never posts fails the test instead of hanging it.
        std::thread([poster = m_loop->poster(), loop = m_loop.get()] {
            std::this_thread::sleep_for(10s);
            poster->post([loop] { loop->quit(1); });
        }).detach();
        EXPECT_EQ(m_loop->run(), 0);
        return events;
    }

private:
    std::unique_ptr<platform::EventLoop> m_loop;
    EventProxy m_proxy;
};

TEST(Jobs, BrowserLoginPostsOpenedThenDoneInOrder) {
    Collector collector;
    SessionOps ops;
    ops.browser_login =
        [](const std::string& site, bool join, const CancelFlag&,
           const std::function<void(const std::string&)>& on_listening) -> Result<AppSession> {
        on_listening(site + "/login?join=" + (join ? "1" : "0"));
        return AppSession{.token = "t", .username = "ann"};
    };
    start_browser_login_job(collector.proxy(), ops, "https://s.test", true,
                            std::make_shared<std::atomic<bool>>(false));
    const auto events = collector.run(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<BrowserOpened>(events[0]).login_url, "https://s.test/login?join=1");
    EXPECT_EQ(std::get<LoginDone>(events[1]).session, (AppSession{"t", "ann"}));
}

TEST(Jobs, BrowserLoginPostsTheErrorsLongFormAlone) {
    Collector collector;
    SessionOps ops;
    ops.browser_login = [](const std::string&, bool, const CancelFlag&,
                           const std::function<void(const std::string&)>&) -> Result<AppSession> {
        return fail(Error("listen on 127.0.0.1", Error("Address already in use")));
    };
    start_browser_login_job(collector.proxy(), ops, "https://s.test", false,
                            std::make_shared<std::atomic<bool>>(false));
    const auto events = collector.run(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<LoginFailed>(events[0]).text, "listen on 127.0.0.1: Address already in use");
}

TEST(Jobs, RenewalPostsItsOutcome) {
    Collector collector;
    SessionOps ops;
    ops.renew_session = [](const std::string& site, const std::string& token) -> RenewOutcome {
        return RenewFailed{site + " " + token};
    };
    start_renewal_job(collector.proxy(), ops, "https://s.test", "kept");
    const auto events = collector.run(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<RenewResult>(events[0]).outcome,
              RenewOutcome(RenewFailed{"https://s.test kept"}));
}

TEST(Jobs, DemoJobsPostTheirEventOnceAfterTheirWait) {
    Collector collector;
    start_demo_quit_job(collector.proxy(), 3, 1ms);
    start_demo_job(collector.proxy(), DEMO_LOGIN_SECONDS, 1ms,
                   PageMessage{std::string(DEMO_LOGIN_MESSAGE)});
    start_demo_job(collector.proxy(), 0, 1ms, EvalScript{"x()"});
    const auto events = collector.run(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::ranges::count_if(events,
                                    [](const ShellEvent& e) {
                                        const auto* c = std::get_if<Command>(&e);
                                        return c != nullptr && c->word == "quit";
                                    }),
              1);
    EXPECT_EQ(std::ranges::count_if(events,
                                    [](const ShellEvent& e) {
                                        const auto* m = std::get_if<PageMessage>(&e);
                                        return m != nullptr &&
                                               m->text == R"({"t":"login","join":false})";
                                    }),
              1);
}

TEST(EventProxy, SendFailsWithoutBlockingOnceTheLoopHasEnded) {
    auto loop = platform::make_main_event_loop();
    EventProxy proxy(loop->poster());
    loop->quit(0);
    EXPECT_EQ(loop->run(), 0);
    bool sent = true;
    std::thread([&, copy = proxy] { sent = copy.send(Command{"quit"}); }).join();
    EXPECT_FALSE(sent);

    loop.reset();  // the proxy outlives the loop itself
    EXPECT_FALSE(proxy.send(Command{"quit"}));
}

// Linux only: Windows has no limit on a process's address space (setrlimit) to leave a thread
// no room with.
#ifndef _WIN32
// Leaves no room for a thread's stack, then starts a job.
void start_job_without_room() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const auto limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
    const rlimit cap{.rlim_cur = limit, .rlim_max = limit};
    setrlimit(RLIMIT_AS, &cap);
    start_job([] {});
}

TEST(JobsDeathTest, AThreadThatCannotBeCreatedStopsTheShell) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_job_without_room(), ::testing::ExitedWithCode(1),
                "^failed to spawn thread\n$");
}
#endif

}  // namespace
}  // namespace ov
