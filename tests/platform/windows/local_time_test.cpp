#include "platform/local_time.h"

#include <windows.h>
#include <gtest/gtest.h>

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

// In Central European time (as scripts/test-windows runs wine) the two changes of the year.
TEST(WindowsLocalTime, TheClockChangesOfCentralEuropeanTime) {
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    if (zone.Bias != -60) GTEST_SKIP() << "this PC's zone is not Central European time";
    EXPECT_EQ(local_civil_time(utc_of({2026, 7, 15, 11, 0, 0})), (CivilTime{2026, 7, 15, 13, 0, 0}));
    EXPECT_EQ(instant_of_local({2026, 3, 29, 2, 30, 0}), std::nullopt);
    EXPECT_EQ(instant_of_local({2026, 10, 25, 2, 30, 0}), utc_of({2026, 10, 25, 0, 30, 0}));
}

}  // namespace
}  // namespace velto::platform
