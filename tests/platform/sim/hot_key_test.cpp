#include "platform/sim/hot_key.h"

#include <gtest/gtest.h>

#include <vector>

namespace velto::platform::sim {
namespace {

namespace mod = hot_key_mod;
constexpr HotKeyCombo kWinAltV{mod::kWin | mod::kAlt | mod::kNoRepeat, vk::kV};

struct Press {
    std::vector<std::uint16_t> held;  // modifiers held, in order, before V goes down
    int fired;                        // callbacks after V down, a repeat of V down and V up
};

TEST(SimHotKey, FiresOnlyForExactlyTheCombinationAndOncePerPress) {
    const Press presses[] = {
        {{vk::kLWin, vk::kLAlt}, 1},
        {{vk::kRWin, vk::kRAlt}, 1},               // either key of a pair
        {{vk::kLAlt}, 0},                          // a modifier missing
        {{vk::kLWin, vk::kLAlt, vk::kLShift}, 0},  // one too many
        {{}, 0},
    };
    for (const Press& press : presses) {
        SimDesktop desktop;
        int fired = 0;
        auto key = register_hot_key(desktop, kWinAltV, [&] { ++fired; });
        ASSERT_TRUE(key.has_value());
        for (std::uint16_t m : press.held) desktop.hold_key(m);
        desktop.hold_key(vk::kV);
        desktop.hold_key(vk::kV);  // auto-repeat
        desktop.release_key(vk::kV);
        EXPECT_EQ(fired, press.fired) << press.held.size();
        desktop.hold_key(vk::kV);  // pressed again: fires again when it fired before
        EXPECT_EQ(fired, press.fired * 2);
    }
}

TEST(SimHotKey, InjectedKeysFireAndTheKeyWatchStillHearsEveryStroke) {
    SimDesktop desktop;
    int fired = 0;
    std::vector<KeyStroke> watched;
    desktop.watch_keys([&](const KeyStroke& k) { watched.push_back(k); });
    auto key = register_hot_key(desktop, {mod::kControl | mod::kAlt | mod::kShift, vk::kV}, [&] { ++fired; });
    ASSERT_TRUE(key.has_value());
    const KeyEvent events[] = {
        KeyEvent::key(vk::kLCtrl, KeyEvent::Direction::Down), KeyEvent::key(vk::kLAlt, KeyEvent::Direction::Down),
        KeyEvent::key(vk::kLShift, KeyEvent::Direction::Down), KeyEvent::key(vk::kV, KeyEvent::Direction::Down)};
    ASSERT_TRUE(desktop.send_key_events(events));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(watched.size(), 4u);
}

TEST(SimHotKey, ACombinationIsHeldByOneRegistrationUntilItIsDropped) {
    SimDesktop desktop;
    int first = 0;
    auto key = register_hot_key(desktop, kWinAltV, [&] { ++first; });
    ASSERT_TRUE(key.has_value());
    // Taken: refused with the system's text, also without "no repeat".
    auto again = register_hot_key(desktop, {mod::kWin | mod::kAlt, vk::kV}, [] {});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), kHotKeyTaken);
    // Another combination is free.
    EXPECT_TRUE(register_hot_key(desktop, {mod::kControl | mod::kAlt | mod::kShift, vk::kV}, [] {}).has_value());

    key->reset();  // unregistered: no more calls, and the combination is free again
    desktop.hold_key(vk::kLWin);
    desktop.hold_key(vk::kLAlt);
    desktop.hold_key(vk::kV);
    EXPECT_EQ(first, 0);
    int second = 0;
    auto later = register_hot_key(desktop, kWinAltV, [&] { ++second; });
    ASSERT_TRUE(later.has_value());
    desktop.release_key(vk::kV);
    desktop.hold_key(vk::kV);
    EXPECT_EQ(second, 1);
}

TEST(SimHotKey, TheSystemFormUsesTheProcessDesktop) {
    auto key = platform::register_hot_key(kWinAltV, [] {});
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(platform::register_hot_key(kWinAltV, [] {}).has_value());
}

}  // namespace
}  // namespace velto::platform::sim
