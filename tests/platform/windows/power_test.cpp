#include "platform/power.h"

#include <gtest/gtest.h>

#include "platform/disk_space.h"

namespace velto::platform {
namespace {

TEST(WindowsPower, OneSleepHoldHoweverOftenItIsAsked) {
    const auto held = hold_off_sleep(IdleSleep::HeldOff);
    if (!held) {
        // Wine has no power requests: the refusal is reported with its step, and nothing is held.
        EXPECT_TRUE(held.error().starts_with("power request not created: ")) << held.error();
        EXPECT_EQ(hold_off_sleep(IdleSleep::Allowed), SleepChange::None);
        return;
    }
    EXPECT_EQ(*held, SleepChange::HeldOff);
    EXPECT_EQ(hold_off_sleep(IdleSleep::HeldOff), SleepChange::None);
    EXPECT_EQ(hold_off_sleep(IdleSleep::Allowed), SleepChange::AllowedAgain);
    EXPECT_EQ(hold_off_sleep(IdleSleep::Allowed), SleepChange::None);
}

TEST(WindowsPower, FreeDiskSpace) {
    const auto free = free_disk_space("C:\\");
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(free_disk_space("Q:\\no\\such\\disk"), std::nullopt);
}

}  // namespace
}  // namespace velto::platform
