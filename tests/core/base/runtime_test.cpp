#include "core/base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/base/stop.h"

namespace velto::core::base {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksAndBlockingWorkReturnResults) {
    Runtime rt(2, 2);
    auto a = rt.spawn([] { return 41 + 1; });
    auto b = rt.spawn_blocking([] { return std::string("disk"); });
    EXPECT_EQ(a.get(), 42);
    EXPECT_EQ(b.get(), "disk");
    auto c = rt.spawn([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(c.get(), std::runtime_error);
}

TEST(Runtime, ShutdownWithinWaitsForRunningWorkOnlyUpToItsLimit) {
    // Work that ends in time: true, and queued work and timers are dropped.
    {
        Runtime rt(1, 1);
        std::atomic<bool> ran_late{false};
        rt.after(10s, [&] { ran_late = true; });
        auto quick = rt.spawn_blocking([] { std::this_thread::sleep_for(20ms); });
        // A loop that runs for the whole run ends on the runtime's end.
        auto loop = rt.spawn([&rt] {
            while (rt.clock().sleep_for(1h, rt.ending())) {}
        });
        std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(rt.ending().stop_requested());
        EXPECT_TRUE(rt.shutdown_within(5s));
        EXPECT_TRUE(rt.ending().stop_requested());
        EXPECT_FALSE(ran_late);
    }
    // Work that does not: false after the limit, and the work goes on to its end.
    static auto* rt = new Runtime(1, 1);  // lives on with the work, as a process's runtime does
    std::promise<void> release;
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    (void)rt->spawn_blocking([&, held = release.get_future().share()] {
        started = true;
        held.wait();
        finished = true;
    });
    while (!started) std::this_thread::sleep_for(1ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(rt->shutdown_within(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
    EXPECT_FALSE(finished);
    release.set_value();
    while (!finished) std::this_thread::sleep_for(1ms);
}

// A runtime stopped as soon as it was made (a second start handed to the running velto ends so)
// does not wait for its workers to meet first: their meeting's second is called off.
TEST(Runtime, AShutdownRightAfterTheStartDoesNotWaitForTheWorkersToMeet) {
    Runtime rt(64, 1);
    EXPECT_TRUE(rt.shutdown_within(900ms));
}

TEST(Runtime, ManualClockAnswersLongWaitsAtOnce) {
    ManualClock clock;
    const auto start = clock.system_now();
    EXPECT_TRUE(clock.sleep_for(std::chrono::hours(6)));
    EXPECT_EQ(clock.system_now() - start, std::chrono::hours(6));
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::hours(6)});
}

TEST(Runtime, ManualClockWithoutAutoAdvanceWaitsForAdvance) {
    ManualClock clock({}, AutoAdvance::No);
    std::atomic<bool> woke = false;
    core::base::StopThread t([&] { woke = clock.sleep_for(5min); });
    // Advance only once the sleeper has taken its deadline.
    while (clock.sleeps().empty()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(woke);
    clock.advance(5min);
    t.join();
    EXPECT_TRUE(woke);
}

TEST(Runtime, StopTokenEndsASleep) {
    core::base::StopSource stop;
    core::base::StopThread t([&] { stop.request_stop(); });
    t.join();
    EXPECT_FALSE(system_clock().sleep_for(10s, stop.get_token()));
}

TEST(Runtime, ChannelDeliversInOrderAndCloses) {
    Channel<int> ch;
    Runtime rt(2, 1);
    auto producer = rt.spawn([&] {
        for (int i = 0; i < 3; ++i) ch.send(i);
        ch.close();
    });
    std::vector<int> got;
    while (auto v = ch.recv()) got.push_back(*v);
    producer.get();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(ch.send(9));
}

// Two tasks wait on one waker, each on a clock of its own: one notify ends both waits.
TEST(Waker, ANotifyEndsEveryWaitUnderWay) {
    Waker waker;
    ManualClock still(ManualClock::system_time(std::chrono::seconds(1'700'000'000)), AutoAdvance::No);
    std::atomic<int> woken{0};
    const auto seen = waker.version();
    std::thread first([&] { woken += waker.wait_until(still, still.steady_now() + 60s, seen) ? 0 : 1; });
    std::thread second([&] { woken += waker.wait_until(still, still.steady_now() + 60s, seen) ? 0 : 1; });
    std::this_thread::sleep_for(50ms);
    waker.notify();
    first.join();
    second.join();
    EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace velto::core::base
