#include "core/base/elastic_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

namespace velto::core::base {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The waits here are a promise's and the polls of `eventually`, each with a limit: the atomic waits
// of the standard library can miss a wake-up in velto for Windows (scripts/check-waits).

TEST(ElasticPool, MakesThreadsForWorkUpToItsLimitAndEndsThemWhenIdle) {
    ElasticPool pool("test-pool", 3, 50ms);
    EXPECT_EQ(pool.threads(), 0u);

    // Five pieces of work that wait for each other in threes: only three threads, and the last two
    // run once the first three are done.
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<int> running{0};
    std::atomic<int> done{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 5; ++i)
        pool.post([&, held] {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            held.wait();
            --running;
            ++done;
        });
    ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
    EXPECT_EQ(pool.threads(), 3u);
    release.set_value();
    ASSERT_TRUE(eventually([&] { return done.load() == 5; }));
    EXPECT_EQ(most.load(), 3);

    // Nothing left to do: every thread ends after the idle time, and new work makes one again.
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
    std::promise<int> answer;
    pool.post([&] { answer.set_value(7); });
    EXPECT_EQ(answer.get_future().get(), 7);
}

TEST(ElasticPool, ATrickleOfWorkKeepsOneThreadAndTheRestEnd) {
    ElasticPool pool("test-pool", 4, 100ms);
    // Four at once make four threads: each waits until all four run.
    std::atomic<int> arrived{0};
    std::promise<void> all_arrived;
    auto all_four = all_arrived.get_future().share();
    for (int i = 0; i < 4; ++i)
        pool.post([&, all_four] {
            if (++arrived == 4) all_arrived.set_value();
            all_four.wait();
        });
    ASSERT_EQ(all_four.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(pool.threads(), 4u);
    // Then one piece at a time, more often than the idle time: one thread serves them all.
    std::atomic<int> done{0};
    const bool one_left = eventually([&] {
        const int before = done.load();
        pool.post([&] { ++done; });
        while (done.load() == before) std::this_thread::yield();
        std::this_thread::sleep_for(10ms);
        return pool.threads() == 1;
    });
    EXPECT_TRUE(one_left);
}

TEST(ElasticPool, StopDropsWorkNotBegunAndJoinWaitsForTheRunning) {
    ElasticPool pool("test-pool", 1, 10s);
    std::atomic<bool> started{false};
    std::promise<void> release;
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_ran{false};
    pool.post([&, held = release.get_future().share()] {
        started = true;
        held.wait();
        first_done = true;
    });
    // Its promise is dropped with it: a waiter hears of it instead of waiting for ever.
    auto second = std::make_shared<std::promise<void>>();
    auto second_future = second->get_future();
    pool.post([&, second] {
        second_ran = true;
        second->set_value();
    });
    second.reset();
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    pool.stop();
    ASSERT_EQ(second_future.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(second_future.get(), std::future_error);
    EXPECT_FALSE(pool.join_within(30ms));
    release.set_value();
    EXPECT_TRUE(pool.join_within(10s));
    EXPECT_TRUE(first_done);
    EXPECT_FALSE(second_ran);
    pool.post([&] { second_ran = true; });
    EXPECT_EQ(pool.threads(), 0u);
    EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace velto::core::base
