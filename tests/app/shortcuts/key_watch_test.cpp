/*
 * Runs the key watch against a simulated desktop and checks which events reach each shortcut's
 * channel. Keys go from the desktop through the watch to the shortcut's matcher, and the outcome
 * is read from its channel. Desktop and watch share a manual clock, so clock.advance decides how
 * long a key was held, while waiting on a channel takes real time.
 */
#include "app/shortcuts/key_watch.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace velto::app::shortcuts {
namespace {

using core::shortcuts::KeyList;
using core::shortcuts::ShortcutKey;
using E = ShortcutEvent;
namespace vk = platform::vk;

struct KeyWatchTest : ::testing::Test {
    // Declared before the desktop, whose time function reads it, and so destroyed after it.
    core::base::ManualClock clock;
    platform::sim::SimDesktop desktop{[this] { return clock.steady_now(); }};
    WatchedShortcut dictation{std::make_shared<LockedMatcher>(KeyList{ShortcutKey::Ctrl, ShortcutKey::Win}),
                              std::make_shared<ShortcutChannel>()};
    WatchedShortcut voice{
        std::make_shared<LockedMatcher>(KeyList{ShortcutKey::Ctrl, ShortcutKey::Win, ShortcutKey::Shift}),
        std::make_shared<ShortcutChannel>()};

    static std::optional<E> next(const WatchedShortcut& s) { return s.events->recv_for(std::chrono::seconds(5)); }
    // Absence can only be shown by waiting: each call costs 150 ms of real time.
    static std::optional<E> nothing_more(const WatchedShortcut& s) {
        return s.events->recv_for(std::chrono::milliseconds(150));
    }
};

TEST_F(KeyWatchTest, AHoldGivesPressedThenReleased) {
    KeyWatch watch(desktop, clock, dictation, voice);
    desktop.hold_key(vk::kLCtrl);
    desktop.hold_key(vk::kLWin);
    EXPECT_EQ(next(dictation), E::Pressed);
    // 900 ms counts as a hold, so letting go ends the take at once, unlike the 100 ms tap in the
    // next test.
    clock.advance(std::chrono::milliseconds(900));
    desktop.release_key(vk::kLWin);
    desktop.release_key(vk::kLCtrl);
    EXPECT_EQ(next(dictation), E::Released);
    EXPECT_EQ(nothing_more(dictation), std::nullopt);
    EXPECT_EQ(nothing_more(voice), std::nullopt);  // Shift was never down
}

TEST_F(KeyWatchTest, ATapEndsWhenTheDoublePressWindowPassesAndInjectedKeysAreIgnored) {
    KeyWatch watch(desktop, clock, dictation, std::nullopt);
    desktop.hold_key(vk::kLCtrl);
    desktop.hold_key(vk::kLWin);
    EXPECT_EQ(next(dictation), E::Pressed);
    clock.advance(std::chrono::milliseconds(100));
    desktop.release_key(vk::kLWin);
    desktop.release_key(vk::kLCtrl);
    // After a 100 ms tap the release gives no event yet, because a second press may follow.
    // Another 400 ms on the manual clock brings Released without any further key.
    EXPECT_EQ(nothing_more(dictation), std::nullopt);
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(next(dictation), E::Released);

    // The paste's own Ctrl+Win-like keys carry the program's mark and start nothing.
    const platform::KeyEvent own[] = {platform::KeyEvent::key(vk::kLCtrl, platform::KeyEvent::Direction::Down),
                                      platform::KeyEvent::key(vk::kLWin, platform::KeyEvent::Direction::Down)};
    desktop.send_key_events(own);
    EXPECT_EQ(nothing_more(dictation), std::nullopt);
}

TEST_F(KeyWatchTest, ReleasesTheWatchNeverHeardDoNotKillTheShortcut) {
    constexpr std::uint16_t kL = 0x4C;
    KeyWatch watch(desktop, clock, dictation, std::nullopt);
    // Win+L locks the session: the releases of L and Win are never heard. The whole shortcut
    // still starts a take afterwards.
    desktop.hold_key(vk::kLWin);
    desktop.hold_key(kL);
    desktop.release_key_unheard(kL);
    desktop.release_key_unheard(vk::kLWin);
    // If the Win key whose release went unheard still counted as down, this Ctrl would complete
    // Ctrl+Win and start a take by itself.
    desktop.hold_key(vk::kLCtrl);
    EXPECT_EQ(nothing_more(dictation), std::nullopt) << "Ctrl alone is no shortcut";
    desktop.hold_key(vk::kLWin);
    EXPECT_EQ(next(dictation), E::Pressed);
    clock.advance(std::chrono::milliseconds(900));
    desktop.release_key(vk::kLWin);
    desktop.release_key(vk::kLCtrl);
    EXPECT_EQ(next(dictation), E::Released);
}

TEST_F(KeyWatchTest, VoiceEditAndDictationEachSeeTheirOwnKeys) {
    KeyWatch watch(desktop, clock, dictation, voice);
    // Shift goes down first, so Ctrl+Win is never held without it; in the other order dictation
    // would start before voice edit.
    desktop.hold_key(vk::kLShift);
    desktop.hold_key(vk::kLCtrl);
    desktop.hold_key(vk::kLWin);
    EXPECT_EQ(next(voice), E::Pressed);
    EXPECT_EQ(nothing_more(dictation), std::nullopt);  // Shift is no key of dictation
    desktop.hold_key(vk::kEscape);
    // Escape ends the take while the shortcut's keys are still down, and the channel gives
    // Cancelled, not Released.
    EXPECT_EQ(next(voice), E::Cancelled);
    // Stopped before Escape is let go, so that release finds no running watch.
    watch.stop();
    desktop.release_key(vk::kEscape);
}

}  // namespace
}  // namespace velto::app::shortcuts
