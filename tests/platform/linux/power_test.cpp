/*
 * Checks that a sleep hold reports a change only on a real transition, and that free disk space is
 * a positive number for a real folder and nothing for a missing one.
 */
#include "platform/power.h"

#include <gtest/gtest.h>

#include "platform/disk_space.h"

namespace velto::platform {
namespace {

TEST(Power, SleepHoldChangesOnlyWhenAskedForTheOtherState) {
    // Sleep must still be allowed here, and the last two calls leave it so.
    EXPECT_EQ(hold_off_sleep(IdleSleep::HeldOff), SleepChange::HeldOff);
    EXPECT_EQ(hold_off_sleep(IdleSleep::HeldOff), SleepChange::None);
    EXPECT_EQ(hold_off_sleep(IdleSleep::Allowed), SleepChange::AllowedAgain);
    EXPECT_EQ(hold_off_sleep(IdleSleep::Allowed), SleepChange::None);
}

TEST(Power, FreeDiskSpace) {
    const auto free = free_disk_space(std::filesystem::temp_directory_path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(free_disk_space("/no/such/folder/anywhere"), std::nullopt);
}

}  // namespace
}  // namespace velto::platform
