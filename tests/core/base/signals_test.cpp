#include "core/base/signals.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/stop.h"

namespace velto::core::base {
namespace signals_test {

using namespace std::chrono_literals;
using Ints = Broadcast<int>;

std::vector<std::string> drain(Ints::Subscription& sub) {
    std::vector<std::string> out;
    while (auto item = sub.try_next()) {
        if (auto* v = std::get_if<int>(&*item)) out.push_back(std::to_string(*v));
        if (auto* lost = std::get_if<Ints::Lost>(&*item)) out.push_back("lost " + std::to_string(lost->count));
        if (std::holds_alternative<Ints::Closed>(*item)) {
            out.push_back("closed");
            break;
        }
    }
    return out;
}

TEST(Broadcast, EachSubscriberSeesWhatCameAfterItAndASlowOneIsToldWhatItLost) {
    Ints b(4);
    EXPECT_FALSE(b.send(0));  // nobody listens: the value is dropped
    auto early = b.subscribe();
    EXPECT_TRUE(b.send(1));
    auto late = b.subscribe();
    for (int i = 2; i <= 7; ++i) b.send(i);
    // The early one fell 3 values behind the 4 kept; the late one 2 (it never had 1).
    EXPECT_EQ(drain(early), (std::vector<std::string>{"lost 3", "4", "5", "6", "7"}));
    EXPECT_EQ(drain(late), (std::vector<std::string>{"lost 2", "4", "5", "6", "7"}));
    b.send(8);
    b.close();
    EXPECT_FALSE(b.send(9));
    // The end comes after what was sent before it, and stays.
    EXPECT_EQ(drain(early), (std::vector<std::string>{"8", "closed"}));
    EXPECT_EQ(drain(early), (std::vector<std::string>{"closed"}));
}

TEST(Broadcast, ASubscriberThatKeepsAllLosesNothingAndHoldsNothingOnceGone) {
    Ints b(4);
    auto last = b.subscribe();
    {
        auto all = b.subscribe(Ints::Keep::All);
        for (int i = 1; i <= 10; ++i) b.send(i);
        // What is kept for the first is there for the other too, while the first has not read it.
        EXPECT_EQ(drain(last).size(), 10u);
        EXPECT_EQ(drain(all), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    }
    {
        auto gone = b.subscribe(Ints::Keep::All);
        auto moved = std::move(gone);
        b.send(11);
    }
    // Once the keeping subscribers read on or are gone, only the capacity is kept.
    for (int i = 12; i <= 20; ++i) b.send(i);
    auto late_reader = std::move(last);
    EXPECT_EQ(drain(late_reader), (std::vector<std::string>{"lost 6", "17", "18", "19", "20"}));
}

TEST(Broadcast, AWaitingSubscriberWakesForAValueAndAStopEndsItsWait) {
    Ints b;
    auto sub = b.subscribe();
    std::thread sender([&] {
        std::this_thread::sleep_for(20ms);
        b.send(42);
    });
    const auto got = sub.next();
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<int>(*got), 42);

    core::base::StopSource stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_FALSE(sub.next(stop.get_token()));
    stopper.join();
}

TEST(Watch, ReceiversSeeTheLatestValueAndWaitOnTheClock) {
    Watch<bool> w(false);
    auto r = w.receiver();
    EXPECT_FALSE(r.changed());
    w.set(true);
    w.set(true);
    EXPECT_TRUE(r.changed());
    EXPECT_TRUE(r.value());  // two changes between looks are one
    EXPECT_FALSE(r.changed());
    auto fresh = w.receiver();  // positioned at the current value
    EXPECT_FALSE(fresh.changed());

    // A manual clock answers a two-minute wait at once.
    ManualClock clock;
    const auto began = clock.steady_now();
    const auto wall = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.wait_changed_until(clock, clock.steady_now() + 120s));
    EXPECT_GE(clock.steady_now() - began, 120s);
    EXPECT_LT(std::chrono::steady_clock::now() - wall, 5s);

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        w.set(false);
    });
    EXPECT_TRUE(r.wait_changed());
    setter.join();
    EXPECT_FALSE(r.value());

    core::base::StopSource stop;
    stop.request_stop();
    EXPECT_FALSE(r.wait_changed(stop.get_token()));
    w.close();
    EXPECT_FALSE(r.wait_changed());  // closed without news
    EXPECT_TRUE(r.closed());
}

}  // namespace signals_test
}  // namespace velto::core::base
