/*
 * Compares process ids, thread names, memory figures and the throttling switch with Win32 or with
 * plain bounds. Thread facts are collected by short-lived threads into locals of the test, which
 * are read only after the join, so no lock is needed. What the system may refuse is checked for
 * its error text, not for success.
 */
#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/memory.h"
#include "platform/power.h"
#include "platform/windows/power_throttling.h"

namespace velto::platform {
namespace {

TEST(WindowsProcess, IdsAndThreadNames) {
    EXPECT_EQ(current_pid(), static_cast<int>(GetCurrentProcessId()));
    EXPECT_TRUE(is_main_thread());
    std::optional<std::string> named;
    // Starts as the opposite of the expected answer, so a thread that never wrote it would fail
    // the test.
    bool main_there = true;
    std::thread([&] {
        main_there = is_main_thread();
        set_thread_name("velto-mic-for-calls");
        named = own_thread_name();
    }).join();
    EXPECT_FALSE(main_there);
    // Windows keeps the whole name: no 15-byte limit.
    EXPECT_EQ(named, "velto-mic-for-calls");
    std::optional<std::string> unnamed = "x";
    std::thread([&] { unnamed = own_thread_name(); }).join();
    EXPECT_EQ(unnamed, std::nullopt);
}

TEST(WindowsMemory, StatusIsPlausible) {
    const auto status = SystemMemoryProbe().memory_status();
    ASSERT_TRUE(status.has_value());
    // 256 << 20 is 268,435,456 bytes, or 256 MiB.
    EXPECT_GE(status->total_bytes, 256ull << 20);
    EXPECT_GT(status->available_bytes, 0u);
    EXPECT_LE(status->available_bytes, status->total_bytes);
}

TEST(WindowsPower, ARefusedThrottlingSwitchIsReportedAndNeverFailsTheCaller) {
    // Windows takes the switch; wine refuses it. Either way the caller goes on.
    for (auto t : {Throttling::Off, Throttling::SystemDecides}) {
        const auto result = set_power_throttling(t);
        if (!result) {
            EXPECT_NE(result.error().find("(os error"), std::string::npos) << result.error();
        }
    }
    keep_full_speed(Pace::Full);
    keep_full_speed(Pace::SystemDecides);
}

}  // namespace
}  // namespace velto::platform
