#include "platform/local_time.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velto::platform {
namespace {

SystemTime utc_of(const CivilTime& c) { return SystemTime(std::chrono::seconds(seconds_as_utc(c))); }

// Whatever zone the PC has, a wall-clock time read back gives its instant.
TEST(WindowsLocalTime, AnInstantsWallClockTimeLeadsBackToIt) {
    for (const CivilTime& c : {CivilTime{2026, 1, 15, 11, 0, 0}, CivilTime{2026, 7, 15, 11, 0, 0}}) {
        const auto local = local_civil_time(utc_of(c));
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(instant_of_local(*local), utc_of(c));
    }
}

// In Central European time (scripts/test-windows runs this test in a wine process started with
// TZ=Europe/Berlin, the zone wine takes at a process's start) the two changes of the year, to the
// second: the hour the clock skips has no instant, the hour it repeats gives the earlier one.
TEST(WindowsLocalTime, TheClockChangesOfCentralEuropeanTime) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    const char* tz = std::getenv("TZ");
    if (zone.Bias != -60) {
        if (tz && std::string_view(tz) == "Europe/Berlin") FAIL() << "started on Berlin time, yet the zone is not";
        GTEST_SKIP() << "this PC's zone is not Central European time";
    }
    EXPECT_EQ(local_civil_time(utc_of({2026, 7, 15, 11, 0, 0})), (CivilTime{2026, 7, 15, 13, 0, 0}));
    EXPECT_EQ(local_civil_time(utc_of({2026, 1, 15, 11, 0, 0})), (CivilTime{2026, 1, 15, 12, 0, 0}));
    struct Case {
        CivilTime local;
        std::optional<CivilTime> utc;
    };
    const Case cases[] = {
        // 30 March 2025 and 29 March 2026: 02:00 becomes 03:00.
        {{2025, 3, 30, 1, 59, 59}, CivilTime{2025, 3, 30, 0, 59, 59}},
        {{2025, 3, 30, 2, 0, 0}, std::nullopt},
        {{2025, 3, 30, 2, 30, 0}, std::nullopt},
        {{2025, 3, 30, 2, 59, 59}, std::nullopt},
        {{2025, 3, 30, 3, 0, 0}, CivilTime{2025, 3, 30, 1, 0, 0}},
        {{2026, 3, 29, 2, 30, 0}, std::nullopt},
        // 26 October 2025 and 25 October 2026: 03:00 goes back to 02:00.
        {{2025, 10, 26, 1, 59, 59}, CivilTime{2025, 10, 25, 23, 59, 59}},
        {{2025, 10, 26, 2, 0, 0}, CivilTime{2025, 10, 26, 0, 0, 0}},
        {{2025, 10, 26, 2, 30, 0}, CivilTime{2025, 10, 26, 0, 30, 0}},
        {{2025, 10, 26, 2, 59, 59}, CivilTime{2025, 10, 26, 0, 59, 59}},
        {{2025, 10, 26, 3, 0, 0}, CivilTime{2025, 10, 26, 2, 0, 0}},
        {{2026, 10, 25, 2, 30, 0}, CivilTime{2026, 10, 25, 0, 30, 0}},
    };
    for (const auto& c : cases) {
        const auto want = c.utc ? std::optional(utc_of(*c.utc)) : std::nullopt;
        EXPECT_EQ(instant_of_local(c.local), want) << c.local.year << "-" << c.local.month << "-" << c.local.day << " "
                                                   << c.local.hour << ":" << c.local.minute << ":" << c.local.second;
    }
    // The repeated hour's two instants both read as the same wall-clock time.
    EXPECT_EQ(local_civil_time(utc_of({2025, 10, 26, 0, 30, 0})), (CivilTime{2025, 10, 26, 2, 30, 0}));
    EXPECT_EQ(local_civil_time(utc_of({2025, 10, 26, 1, 30, 0})), (CivilTime{2025, 10, 26, 2, 30, 0}));
}

}  // namespace
}  // namespace velto::platform
