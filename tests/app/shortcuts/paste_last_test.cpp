/*
 * Checks for each key preset which keys must be released before the last text is pasted, and which
 * hot key stands for it. Unknown is treated like WinFamily, and Off gives no keys and no hot key.
 * The wait runs on a simulated desktop with a manual clock, so its length can be measured without
 * real waiting.
 */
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
    // A key is really down here, so it is the empty list that ends the wait.
    desktop.hold_key(vk::kLWin);
    wait_keys_released(desktop, clock, release_keys(KeyPreset::Off));
    EXPECT_EQ(clock.steady_now(), start);  // off: nothing to wait for

    // Win and Alt held on: at most one second.
    desktop.hold_key(vk::kRAlt);
    // Nothing else moves the manual clock, so the wait itself advances it between looks. The 20 ms
    // above the one-second limit leave room for the last step.
    wait_keys_released(desktop, clock, release_keys(KeyPreset::WinFamily));
    EXPECT_GE(clock.steady_now() - start, std::chrono::milliseconds(1000));
    EXPECT_LT(clock.steady_now() - start, std::chrono::milliseconds(1020));

    // Released: the wait ends at once.
    desktop.release_key(vk::kLWin);
    desktop.release_key(vk::kRAlt);
    desktop.hold_key(vk::kLCtrl);  // not a key of the Win family
    const auto again = clock.steady_now();
    wait_keys_released(desktop, clock, release_keys(KeyPreset::WinFamily));
    // Not even one step may pass: the keys are looked at before the first pause.
    EXPECT_EQ(clock.steady_now(), again);
}

TEST(PasteLast, HotKeyOfEachPreset) {
    using core::shortcuts::ShortcutKey;
    namespace mod = platform::hot_key_mod;
    EXPECT_EQ(paste_last_hot_key(KeyPreset::WinFamily),
              (platform::HotKeyCombo{mod::kWin | mod::kAlt | mod::kNoRepeat, vk::kV}));
    EXPECT_EQ(paste_last_hot_key(KeyPreset::Unknown), paste_last_hot_key(KeyPreset::WinFamily));
    EXPECT_EQ(paste_last_hot_key(KeyPreset::CtrlFamily),
              (platform::HotKeyCombo{0x4007, vk::kV}));  // Ctrl 0x2, Alt 0x1, Shift 0x4, no repeat
    EXPECT_EQ(paste_last_hot_key(KeyPreset::Off), std::nullopt);
    const ShortcutKey right_pair_and_space[] = {ShortcutKey::RightCtrl, ShortcutKey::RightAlt, ShortcutKey::Space};
    // Right-hand keys give the general modifier bits: Ctrl 0x2 and Alt 0x1, with 0x4000 for no
    // repeat, make 0x4003. Space is no modifier and adds nothing.
    EXPECT_EQ(hot_key_modifiers(right_pair_and_space), 0x4003u);
}

}  // namespace
}  // namespace velto::app::shortcuts
