// velto's stop requests. The loops race a stop against the waits velto makes on it, as the quit
// path does: a condition wait woken by the stop (the waiter removes its callback while the
// requester may still be inside it), a thread that waits so and is dropped, and a callback that
// forwards one stop to another. With the standard library's forms each loop hung under wine within
// a few thousand rounds; these run 3,000 rounds each (under wine too, in the core suite).
#include "core/base/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velto::core::base::stop_test {
namespace {

using namespace std::chrono_literals;

TEST(Stop, ACallbackRunsOnceAtTheRequestOrAtOnceWhenItCameBefore) {
    StopSource source;
    const auto token = source.get_token();
    EXPECT_TRUE(token.stop_possible());
    EXPECT_FALSE(StopToken().stop_possible());
    EXPECT_FALSE(StopSource(kNoStopState).get_token().stop_possible());
    std::vector<std::string> ran;
    {
        StopCallback first(token, [&] { ran.push_back("first"); });
        StopCallback gone(token, [&] { ran.push_back("gone"); });
        // Held as std::function because a lambda's own type could not be named in this
        // declaration.
        std::optional<StopCallback<std::function<void()>>> second;
        second.emplace(token, [&] { ran.push_back("second"); });
        {
            // Destroyed before the request, so its name must be missing from the list below.
            StopCallback removed(token, [&] { ran.push_back("removed"); });
        }
        EXPECT_TRUE(source.request_stop());
        EXPECT_FALSE(source.request_stop());
        // The stop has already been requested, so this callback runs while it is being constructed
        // and comes last in the list.
        StopCallback late(token, [&] { ran.push_back("late"); });
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "gone", "second", "late"}));
    EXPECT_TRUE(token.stop_requested());
}

TEST(Stop, ACallbackThatEndsItselfOnTheRequestingThreadDoesNotWait) {
    StopSource source;
    std::optional<StopCallback<std::function<void()>>> self;
    bool ran = false;
    self.emplace(source.get_token(), [&] {
        ran = true;
        // Destroys the callback from inside its own run, on the thread making the request. Waiting
        // here for the run to end would wait for itself. The flag is set first because the reset
        // also destroys the function that holds the captures.
        self.reset();
    });
    source.request_stop();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(self.has_value());
}

TEST(Stop, ACallbackRemovedOnAnotherThreadWaitsForItsRunToEnd) {
    StopSource source;
    std::promise<void> inside;
    std::promise<void> go_on;
    std::atomic<bool> finished{false};
    auto cb = std::make_unique<StopCallback<std::function<void()>>>(source.get_token(), [&] {
        inside.set_value();
        go_on.get_future().wait();
        finished = true;
    });
    std::thread requester([&] { source.request_stop(); });
    // Makes sure the callback is running before its removal starts. Otherwise the removal could
    // come first and the callback would not run at all.
    inside.get_future().wait();
    // Needs launch::async: a deferred task would make wait_for report deferred instead of timeout.
    // The 50 ms timeout shows the removal blocked, and the true it returns later shows that the
    // callback had finished by then.
    auto removed = std::async(std::launch::async, [&] {
        cb.reset();
        return finished.load();
    });
    EXPECT_EQ(removed.wait_for(50ms), std::future_status::timeout);
    go_on.set_value();
    EXPECT_TRUE(removed.get());
    requester.join();
}

TEST(Stop, TheConditionsWaitsEndAtTheStopTheTimeOrTheirPredicate) {
    std::mutex mu;
    StopCondition cv;
    bool ready = false;
    StopSource source;
    std::unique_lock lk(mu);
    EXPECT_FALSE(cv.wait_for(lk, source.get_token(), 20ms, [&] { return ready; }));
    // The test holds mu until the wait below releases it, so ready turns true only while that wait
    // is under way.
    std::thread setter([&] {
        std::lock_guard g(mu);
        ready = true;
        cv.notify_all();
    });
    EXPECT_TRUE(cv.wait(lk, source.get_token(), [&] { return ready; }));
    lk.unlock();
    setter.join();
    lk.lock();
    // With ready false again, only the stop can end the next wait, and the result is false whether
    // the request lands before the wait or during it.
    ready = false;
    std::thread stopper([&] { source.request_stop(); });
    EXPECT_FALSE(cv.wait(lk, source.get_token(), [&] { return ready; }));
    lk.unlock();
    stopper.join();
}

TEST(Stop, StopsRacingTheirWaitsNeverHang) {
    constexpr int kRounds = 3000;
    for (int i = 0; i < kRounds; ++i) {
        {
            StopSource source;
            std::mutex mu;
            StopCondition cv;
            std::thread waiter([&] {
                std::unique_lock lk(mu);
                // The predicate never holds, so a stop that failed to wake this wait would leave
                // the join below hanging.
                cv.wait(lk, source.get_token(), [] { return false; });
            });
            // Yields in eight rounds out of every sixteen, to vary whether the request finds the
            // waiter already waiting.
            if (i & 8) std::this_thread::yield();
            source.request_stop();
            waiter.join();
        }
        {
            // The worker is dropped at the end of its block, and its wait has to end through the
            // token it was given. A missed stop would show here as a delay of 30 s.
            StopThread worker([](StopToken stop) {
                std::mutex mu;
                StopCondition cv;
                std::unique_lock lk(mu);
                cv.wait_for(lk, stop, 30s, [] { return false; });
            });
            if (i & 8) std::this_thread::yield();
        }
        {
            StopSource outer;
            StopSource inner;
            std::thread waiter([&] {
                // Registered on the waiting thread, so the outer stop may come before it, and the
                // callback then runs at once, or during the wait. Being declared first it is
                // destroyed last, possibly while the other thread is still inside the forwarding
                // call.
                StopCallback chain(outer.get_token(), [&] { inner.request_stop(); });
                std::mutex mu;
                StopCondition cv;
                std::unique_lock lk(mu);
                cv.wait(lk, inner.get_token(), [] { return false; });
            });
            if (i & 8) std::this_thread::yield();
            outer.request_stop();
            waiter.join();
        }
    }
}

TEST(Stop, AThreadGivenAnotherStopsAndJoinsTheFirst) {
    std::atomic<int> ended{0};
    StopThread t([&](StopToken stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        ++ended;
    });
    // The first thread loops until it is asked to stop, so the assignment has to request that and
    // join it before taking over the new thread.
    t = StopThread([&] { ++ended; });
    // The count may be 1 or already 2 here, depending on whether the new thread has run. Only
    // after the join is it exactly 2.
    EXPECT_EQ(ended.load() >= 1, true);
    t.join();
    EXPECT_EQ(ended.load(), 2);
}

}  // namespace
}  // namespace velto::core::base::stop_test
