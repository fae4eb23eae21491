#include "app/shortcuts/paste_last.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace velto::app::shortcuts {
namespace {

using core::shortcuts::KeyPreset;
namespace vk = platform::vk;

TEST(PasteLast, ReleaseWaitFollowsThePreset) {
    EXPECT_EQ(release_keys(KeyPreset::WinFamily), (std::vector<std::uint16_t>{0x5B, 0x5C, 0x12, 0x56}));
    EXPECT_EQ(release_keys(KeyPreset::Unknown), release_keys(KeyPreset::WinFamily));
    EXPECT_EQ(release_keys(KeyPreset::CtrlFamily), (std::vector<std::uint16_t>{0x11, 0x12, 0x10, 0x56}));
    EXPECT_TRUE(release_keys(KeyPreset::Off).empty());

    core::base::ManualClock clock;
    platform::sim::SimDesktop desktop{[&] { return clock.steady_now(); }};
    const auto start = clock.steady_now();
    desktop.hold_key(vk::kLWin);
    wait_keys_released(desktop, clock, release_keys(KeyPreset::Off));
    EXPECT_EQ(clock.steady_now(), start);  // off: nothing to wait for

    // Win and Alt held on: at most one second.
    desktop.hold_key(vk::kRAlt);
    wait_keys_released(desktop, clock, release_keys(KeyPreset::WinFamily));
    EXPECT_GE(clock.steady_now() - start, std::chrono::milliseconds(1000));
    EXPECT_LT(clock.steady_now() - start, std::chrono::milliseconds(1020));

    // Released: the wait ends at once.
    desktop.release_key(vk::kLWin);
    desktop.release_key(vk::kRAlt);
    desktop.hold_key(vk::kLCtrl);  // not a key of the Win family
    const auto again = clock.steady_now();
    wait_keys_released(desktop, clock, release_keys(KeyPreset::WinFamily));
    EXPECT_EQ(clock.steady_now(), again);
}

}  // namespace
}  // namespace velto::app::shortcuts
