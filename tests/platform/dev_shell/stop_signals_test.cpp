#include "platform/dev_shell/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velto::platform::dev_shell {
namespace {

bool eventually(const std::function<bool()>& test) {
    for (int i = 0; i < 500; ++i) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(StopSignals, EachSignalReachesTheWatchOnceAndOneWatchAtATime) {
    std::atomic<int> got{0};
    std::atomic<int> calls{0};
    // A watch that heard a kind keeps its handler for that kind after it ends (an earlier test in
    // this process may have left one so); a watch dropped unheard puts the earlier action back.
    {
        auto settle = StopSignals::watch([](int) {});
    }
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        auto watch = StopSignals::watch([&](int signal) {
            got = signal;
            ++calls;
        });
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(StopSignals::watch([](int) {}), nullptr) << "a second watch while one lives";
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(eventually([&] { return got == SIGTERM; }));
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_TRUE(eventually([&] { return got == SIGINT; }));
        EXPECT_EQ(calls, 2);
    }
    // Dropped: a new watch can start and hears each kind again; dropped without having heard one,
    // the actions from before are back.
    {
        auto again = StopSignals::watch([&](int) { ++calls; });
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_TRUE(eventually([&] { return calls == 3; }));
    }
    {
        auto quiet = StopSignals::watch([](int) {});
    }
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_STREQ(stop_signal_name(SIGTERM), "SIGTERM");
    EXPECT_STREQ(stop_signal_name(SIGINT), "SIGINT");
}

// A terminal's Ctrl+C reaches velto and scripts/run, which passes it on: one stop. Asked again
// later, while the quit hangs, the process ends at once.
TEST(StopSignals, ARepeatWithinTwoSecondsIsTheSameStopALaterOneEndsTheProcess) {
    {
        std::atomic<int> calls{0};
        auto watch = StopSignals::watch([&](int) { ++calls; });
        ASSERT_NE(watch, nullptr);
        ASSERT_EQ(raise(SIGINT), 0);
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_TRUE(eventually([&] { return calls == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(calls, 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The quit has ended its watch and the process is returning its code: the repeat passed on a
    // moment later is still the same stop.
    EXPECT_EXIT(
        {
            {
                auto watch = StopSignals::watch([](int) {});
                raise(SIGINT);
            }
            raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            auto watch = StopSignals::watch([](int) {});
            raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2300));
            raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace velto::platform::dev_shell
