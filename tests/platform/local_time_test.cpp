#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velto::platform {
namespace local_time_test {

using namespace std::chrono_literals;

// This process's zone set to Berlin for the test, and put back after.
class BerlinTime : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        if (!system_local_of(0)) GTEST_SKIP() << "no zone rules";
    }
    void TearDown() override {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> old_;
};

SystemTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return SystemTime(std::chrono::seconds(seconds_as_utc({y, mo, d, h, mi, s})));
}

TEST_F(BerlinTime, WallClockTimesAndTheirInstantsAcrossBothChangesOfTheYear) {
    EXPECT_EQ(local_civil_time(utc(2026, 1, 15, 11, 0)), (CivilTime{2026, 1, 15, 12, 0, 0}));
    EXPECT_EQ(local_civil_time(utc(2026, 7, 15, 11, 0)), (CivilTime{2026, 7, 15, 13, 0, 0}));
    EXPECT_EQ(instant_of_local({2026, 7, 15, 13, 0, 0}), utc(2026, 7, 15, 11, 0));
    // 29 March 2026: 02:00 becomes 03:00; 02:30 never happens.
    EXPECT_EQ(instant_of_local({2026, 3, 29, 2, 30, 0}), std::nullopt);
    EXPECT_EQ(instant_of_local({2026, 3, 29, 3, 30, 0}), utc(2026, 3, 29, 1, 30));
    // 25 October 2026: 03:00 goes back to 02:00; 02:30 happens twice, the earlier one counts.
    EXPECT_EQ(instant_of_local({2026, 10, 25, 2, 30, 0}), utc(2026, 10, 25, 0, 30));
    // Five minutes on across midnight, the new day's date.
    EXPECT_EQ(local_civil_time(*instant_of_local({2026, 12, 31, 23, 57, 30}) + 300s),
              (CivilTime{2027, 1, 1, 0, 2, 30}));
}

TEST(LocalTimeTest, CivilTimesReadAsUtcCountTheGregorianDays) {
    EXPECT_EQ(seconds_as_utc({1970, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(seconds_as_utc({2000, 3, 1, 0, 0, 0}), 951868800);
    EXPECT_EQ(seconds_as_utc({2100, 2, 28, 23, 59, 59}) + 1, seconds_as_utc({2100, 3, 1, 0, 0, 0}));
}

}  // namespace local_time_test
}  // namespace velto::platform
