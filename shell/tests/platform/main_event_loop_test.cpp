/*
 * Exercises the loop that runs posted tasks on the thread that calls run(). Tasks reach it through
 * a poster, which other threads may use and which may outlive the loop. quit() sets the value
 * run() returns, and from then on post() answers false.
 */
#include "platform/main_event_loop.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <glib.h>
#endif

#include <thread>
#include <vector>

namespace ov::platform {
namespace {

TEST(MainEventLoop, RunsTasksFromManyThreadsOnItsOwnThreadEachInPostingOrder) {
    auto loop = make_main_event_loop();
    const auto loop_thread = std::this_thread::get_id();
    constexpr int THREADS = 4;
    constexpr int TASKS = 500;
    std::vector<std::vector<int>> seen(THREADS);
    // These plain variables need no lock because tasks run one at a time on the loop's thread,
    // which is also the thread that checks them after run().
    int done = 0;
    bool all_on_loop_thread = true;

    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        // Each thread holds its own poster and its own copy of t, which changes as the for loop
        // goes on.
        posters.emplace_back([&, t, poster = loop->poster()] {
            for (int i = 0; i < TASKS; ++i) {
                poster->post([&, t, i] {
                    all_on_loop_thread &= std::this_thread::get_id() == loop_thread;
                    seen[t].push_back(i);
                    // The 2000th task (4 * 500) quits, when no post is left that could be refused.
                    if (++done == THREADS * TASKS) loop->quit(7);
                });
            }
        });
    }
    // Runs before the joins, since this thread has to serve the tasks.
    EXPECT_EQ(loop->run(), 7);
    for (auto& poster : posters)
        poster.join();

    EXPECT_TRUE(all_on_loop_thread);
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(TASKS));
        for (int i = 0; i < TASKS; ++i)
            EXPECT_EQ(one[i], i);
    }
}

TEST(MainEventLoop, TasksPostedBeforeItRunsRunOnceItRuns) {
    auto loop = make_main_event_loop();
    std::vector<int> order;
    auto poster = loop->poster();
    ASSERT_TRUE(poster->post([&] { order.push_back(1); }));
    ASSERT_TRUE(poster->post([&] {
        order.push_back(2);
        loop->quit(0);
    }));
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainEventLoop, QuitEndsAfterTheRunningTaskAndLaterPostsAreRefused) {
    auto loop = make_main_event_loop();
    auto poster = loop->poster();
    bool ran_after_quit = false;
    // Starts true, so the test passes only if the task really ran and its post was refused.
    bool post_after_quit = true;
    poster->post([&] {
        loop->quit(3);
        post_after_quit = poster->post([] {});
    });
    // Already queued when the first task quits, so it must be dropped, not drained.
    poster->post([&] { ran_after_quit = true; });

    EXPECT_EQ(loop->run(), 3);
    EXPECT_FALSE(post_after_quit);
    EXPECT_FALSE(ran_after_quit);
    EXPECT_FALSE(poster->post([] {}));
}

TEST(MainEventLoop, PosterOutlivesTheLoopAndThenRefusesWithoutBlocking) {
    auto loop = make_main_event_loop();
    auto poster = loop->poster();
    loop.reset();
    bool refused = false;
    // Posting from a worker shows that the refusal needs no loop thread; a post that blocked would
    // hang the join.
    std::thread worker([&] { refused = !poster->post([] { ADD_FAILURE() << "ran"; }); });
    worker.join();
    EXPECT_TRUE(refused);
}

TEST(MainEventLoop, QuitBeforeRunMakesRunReturnAtOnce) {
    auto loop = make_main_event_loop();
    loop->quit(5);
    EXPECT_EQ(loop->run(), 5);
}

#if !defined(_WIN32)
// The window library attaches its own sources (input, redraw) to the default context: the loop
// must serve them alongside the posted tasks.
TEST(MainEventLoop, ServesOtherSourcesOfTheDefaultContext) {
    auto loop = make_main_event_loop();
    // The callback is a plain function without captures, so what it needs travels through this
    // struct, which outlives run().
    struct Seen {
        EventLoop* loop;
        bool timer = false;
    } seen{loop.get()};
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            s->timer = true;
            s->loop->quit(0);
            // Removes the timer, so it cannot fire later with a pointer to a dead local.
            return G_SOURCE_REMOVE;
        },
        &seen);
    EXPECT_EQ(loop->run(), 0);
    EXPECT_TRUE(seen.timer);
}
#endif  // GLib's default context

}  // namespace
}  // namespace ov::platform
