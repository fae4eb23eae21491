/*
 * Drives a ShortcutMatcher with scripted key steps and compares the events it returns, and the
 * state it ends in, with tables. Each step becomes a call of key or tick at a time counted from
 * t0, so no test waits on a real clock. A take opens with Pressed, can turn into HandsFree on a
 * second press soon after a tap, and ends with Released or Cancelled. The table tests also keep
 * down_now, their own record of the keys really down, which answers forget_released; that call has
 * to come before the press it belongs to.
 */
#include "core/shortcuts/shortcut_matcher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velto::core::shortcuts {
namespace {

using E = ShortcutEvent;
using K = ShortcutKey;
using P = PhysicalKey;
using S = ShortcutMatcher::State;

// Marks a step that is no key event, so it must differ from the code of each key used in the
// tables.
constexpr std::uint32_t kTick = 0xFFFF;
// Belongs to no shortcut below, so the matcher has to treat its press as that of another key.
constexpr std::uint32_t kC = kOtherKeyBase + 0x43;

std::uint32_t p(P key) { return static_cast<std::uint32_t>(key); }

// One input and what it must return. In KeySequences an empty expected is checked as well: a step
// that should stay silent fails as soon as the matcher sends something.
struct Step {
    std::uint32_t key;  // kTick: only the clock moves
    KeyDirection direction;
    // Counted from t0, not from the step before, so the values in a sequence must not go down.
    int ms;
    std::optional<E> expected;
};
Step down(std::uint32_t key, int ms, std::optional<E> e = std::nullopt) { return {key, KeyDirection::Down, ms, e}; }
Step up(std::uint32_t key, int ms, std::optional<E> e = std::nullopt) { return {key, KeyDirection::Up, ms, e}; }
// The direction is only a filler here: the loop chooses m.tick by the key and never passes the
// direction on.
Step tick(int ms, std::optional<E> e = std::nullopt) { return {kTick, KeyDirection::Down, ms, e}; }

struct Sequence {
    std::string name;
    KeyList keys;
    std::vector<Step> steps;
    S final_state;
};

TEST(ShortcutMatcher, KeySequences) {
    const std::uint32_t lctrl = p(P::LeftCtrl), rctrl = p(P::RightCtrl), lwin = p(P::LeftWin), lshift = p(P::LeftShift),
                        space = p(P::Space);
    const KeyList ctrl_win{K::Ctrl, K::Win};
    // A tap and a hold differ by how long the keys were down: pressed at 0 and up at 100, the take
    // stays open until the tick at 500, while keys let go after about 600 ms send Released at
    // once. Another key cancels a held take but releases a tapped one. Hands-free ends only with a
    // press made after the keys were all up, so a Ctrl that stays down keeps it running. In the
    // sequence that starts with Shift, the last press is still blocked because Escape went down at
    // 40 and never came up.
    const Sequence sequences[] = {
        {"hold and release",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 10, E::Pressed), down(lwin, 40), up(lctrl, 900, E::Released), up(lwin, 950)},
         S::Armed},
        {"either ctrl key",
         ctrl_win,
         {down(rctrl, 0), down(lwin, 5, E::Pressed), up(lwin, 600, E::Released)},
         S::Blocked},
        {"tap alone ends when the double-press window passes",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), up(lwin, 100), up(lctrl, 110), tick(400), tick(500, E::Released)},
         S::Armed},
        {"double press is hands-free, the next press ends the take",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), up(lwin, 100), up(lctrl, 100), down(lctrl, 300),
          down(lwin, 320, E::HandsFree), up(lwin, 400), up(lctrl, 410), tick(5000), down(lctrl, 6000),
          down(lwin, 6010, E::Released), up(lwin, 6100), up(lctrl, 6100), down(lctrl, 7000),
          down(lwin, 7010, E::Pressed)},
         S::Held},
        {"keys still down from the second press do not end hands-free",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), up(lwin, 100), down(lwin, 200, E::HandsFree), up(lwin, 300),
          down(lwin, 400)},
         S::HandsFree},
        {"escape cancels a held take",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), down(kEscapeKey, 500, E::Cancelled), up(lwin, 600), up(lctrl, 600),
          up(kEscapeKey, 650)},
         S::Armed},
        {"escape cancels hands-free",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), up(lwin, 50), down(lwin, 100, E::HandsFree), up(lwin, 150),
          up(lctrl, 150), down(kEscapeKey, 3000, E::Cancelled)},
         S::Armed},
        {"shortcut used with another key is no take",
         KeyList{K::Ctrl},
         {down(lctrl, 0, E::Pressed), down(kC, 80, E::Cancelled), up(kC, 120), down(kC, 130), up(kC, 140),
          up(lctrl, 200), down(lctrl, 300, E::Pressed)},
         S::Held},
        {"another key held first blocks the shortcut",
         ctrl_win,
         {down(lshift, 0), down(lctrl, 10), down(lwin, 20), up(lshift, 30), down(kEscapeKey, 40), up(lwin, 50),
          up(lctrl, 60), down(lctrl, 100), down(lwin, 110)},
         S::Blocked},
        {"auto-repeat and missed presses are ignored",
         ctrl_win,
         {up(lwin, 0), down(lctrl, 5), down(lctrl, 10), down(lwin, 20, E::Pressed), down(lwin, 300), down(lctrl, 400),
          up(space, 500), up(lwin, 800, E::Released)},
         S::Blocked},
        {"right ctrl only",
         KeyList{K::RightCtrl, K::Space},
         {down(lctrl, 0), down(space, 10), up(lctrl, 20), up(space, 30), down(rctrl, 40), down(space, 50, E::Pressed)},
         S::Held},
        {"tap then another key ends the take",
         ctrl_win,
         {down(lctrl, 0), down(lwin, 0, E::Pressed), up(lwin, 100), down(kC, 200, E::Released)},
         S::Blocked},
        {"empty key list never fires", KeyList{}, {down(lctrl, 0), down(lwin, 10), up(lwin, 900)}, S::Armed},
    };
    // Each sequence once as it is, and once with the watch's look at the real key state before every
    // press of a shortcut key: where every release is heard, that look changes nothing.
    for (const bool look : {false, true})
        for (const auto& seq : sequences) {
            ShortcutMatcher m(seq.keys);
            std::set<std::uint32_t> down_now;
            // Starting an hour after the clock's zero keeps a step at 0 ms from having the same
            // time as a default Time value.
            const auto t0 = ShortcutMatcher::Time{} + std::chrono::hours(1);
            for (std::size_t i = 0; i < seq.steps.size(); ++i) {
                const Step& s = seq.steps[i];
                const auto at = t0 + std::chrono::milliseconds(s.ms);
                // Codes below kEscapeKey are the ones a shortcut can be made of. The look comes
                // before down_now learns of this press, so the predicate describes the moment just
                // before it; on an auto-repeat the key is already in the set and is not forgotten.
                if (look && s.key < kEscapeKey && s.direction == KeyDirection::Down) {
                    EXPECT_EQ(m.forget_released([&](std::uint32_t k) { return down_now.contains(k); }), std::nullopt)
                        << seq.name << ", step " << i;
                }
                // A tick must not enter the set, or kTick would pass for a key that is held down.
                if (s.key != kTick) {
                    if (s.direction == KeyDirection::Down)
                        down_now.insert(s.key);
                    else
                        down_now.erase(s.key);
                }
                const auto got = s.key == kTick ? m.tick(at) : m.key(s.key, s.direction, at);
                EXPECT_EQ(got, s.expected) << seq.name << ", step " << i << (look ? ", looking" : "");
            }
            // Checked after the last step only. Blocked here usually means that a key is still
            // down, as the right Ctrl is in "either ctrl key".
            EXPECT_EQ(m.state(), seq.final_state) << seq.name;
        }
}

// Releases the watch never hears (Win+L locks the session, Ctrl+Alt+Del, a secure desktop, a hook
// the system timed out): `lost` takes a key up unseen. Before each press of a shortcut key the
// matcher is told which keys were really down just before it, as the watch does.
TEST(ShortcutMatcher, ReleasesNeverHeardAreForgottenBeforeAPress) {
    const std::uint32_t lctrl = p(P::LeftCtrl), lwin = p(P::LeftWin);
    constexpr std::uint32_t kL = kOtherKeyBase + 0x4C;
    // Negative, so it can't be mistaken for the time of a step that the matcher does hear.
    constexpr int kLost = -1;  // the key goes up unheard
    const auto lost = [](std::uint32_t key) { return Step{key, KeyDirection::Up, kLost, std::nullopt}; };
    // Events are listed for the whole case and not per step, because one press can bring events
    // from two calls, forget_released and key.
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<E> events;
        S final_state;
    };
    // In the third case Win would still count as down at 5000 without the look, and Ctrl alone
    // would complete the shortcut. In the last one the press at 5010 only ends hands-free: it
    // opens no new take, and the matcher stays Blocked until the keys are up.
    const Case cases[] = {
        {"another key's lost release no longer blocks the shortcut",
         {down(lwin, 0), down(kL, 10), lost(kL), lost(lwin), down(lctrl, 5000), down(lwin, 5010), up(lwin, 6000),
          up(lctrl, 6010)},
         {E::Pressed, E::Released},
         S::Armed},
        {"a lost release of Escape no longer blocks the shortcut",
         {down(kEscapeKey, 0), lost(kEscapeKey), down(lctrl, 100), down(lwin, 110)},
         {E::Pressed},
         S::Held},
        {"a shortcut key whose release was lost does not let the other key alone fire",
         {down(lwin, 0), lost(lwin), down(lctrl, 5000), up(lctrl, 5100), down(lctrl, 6000), down(lwin, 6010)},
         {E::Pressed},
         S::Held},
        {"a held take whose keys went up unheard ends at the next press",
         {down(lctrl, 0), down(lwin, 10), lost(lwin), lost(lctrl), down(lctrl, 3000), down(lwin, 3010)},
         {E::Pressed, E::Released, E::Pressed},
         S::Held},
        {"hands-free whose keys went up unheard ends at the next whole press",
         {down(lctrl, 0), down(lwin, 0), up(lwin, 100), up(lctrl, 100), down(lctrl, 300), down(lwin, 320), lost(lwin),
          lost(lctrl), down(lctrl, 5000), down(lwin, 5010)},
         {E::Pressed, E::HandsFree, E::Released},
         S::Blocked},
    };
    for (const auto& c : cases) {
        ShortcutMatcher m(KeyList{K::Ctrl, K::Win});
        std::set<std::uint32_t> down_now;
        std::vector<E> events;
        const auto t0 = ShortcutMatcher::Time{} + std::chrono::hours(1);
        for (const Step& s : c.steps) {
            // The matcher gets no call at all for a lost release; only the record of real keys
            // changes, and the next look brings the two together.
            if (s.ms == kLost) {
                down_now.erase(s.key);
                continue;
            }
            const auto at = t0 + std::chrono::milliseconds(s.ms);
            if (s.direction == KeyDirection::Down) {
                if (s.key < kEscapeKey)
                    if (auto e = m.forget_released([&](std::uint32_t k) { return down_now.contains(k); }))
                        events.push_back(*e);
                // Has to follow the look. Added earlier, a key whose release was lost would seem
                // to have been down all along.
                down_now.insert(s.key);
            } else {
                down_now.erase(s.key);
            }
            // Collected after the event of the look, so the Released of an old take stands before
            // the Pressed of a new one.
            if (auto e = m.key(s.key, s.direction, at)) events.push_back(*e);
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(m.state(), c.final_state) << c.name;
    }
}

// Pressed at 0 and let go at 100, the tap runs out at 500, the same moment at which tick sends
// Released in KeySequences. Before the first press there is no deadline to wait for.
TEST(ShortcutMatcher, DeadlineOnlyWhileTapped) {
    ShortcutMatcher m(KeyList{K::Ctrl});
    const auto t0 = ShortcutMatcher::Time{} + std::chrono::hours(1);
    EXPECT_FALSE(m.deadline());
    m.key(0, KeyDirection::Down, t0);
    m.key(0, KeyDirection::Up, t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(m.deadline(), t0 + std::chrono::milliseconds(500));
}

TEST(ShortcutMatcher, ChangingTheKeys) {
    const auto t0 = ShortcutMatcher::Time{} + std::chrono::hours(1);
    // Changed while Ctrl is down: blocked, no Pressed until Ctrl is released.
    ShortcutMatcher held(KeyList{K::Ctrl, K::Win});
    held.key(0, KeyDirection::Down, t0);
    // set_keys returns the events that the change itself causes, here none, because Ctrl alone had
    // opened no take.
    EXPECT_TRUE(held.set_keys(KeyList{K::Ctrl, K::Shift}).empty());
    EXPECT_EQ(held.state(), S::Blocked);
    // Codes 0 and 2 now complete the new shortcut, yet nothing fires, since 0 was already down
    // when the keys changed.
    EXPECT_EQ(held.key(2, KeyDirection::Down, t0), std::nullopt);
    held.key(2, KeyDirection::Up, t0);
    held.key(0, KeyDirection::Up, t0);
    EXPECT_EQ(held.state(), S::Armed);
    held.key(0, KeyDirection::Down, t0);
    // This opens the take that the next change of keys has to cancel.
    EXPECT_EQ(held.key(2, KeyDirection::Down, t0), E::Pressed);

    // Changed while a take is open: exactly one Cancelled.
    EXPECT_EQ(held.set_keys(KeyList{K::Alt}), std::vector<E>{E::Cancelled});
    EXPECT_EQ(held.state(), S::Armed);  // Ctrl and Shift are no keys of Alt

    // Changed with nothing held: armed, nothing sent.
    ShortcutMatcher idle(KeyList{K::Ctrl});
    EXPECT_TRUE(idle.set_keys(KeyList{K::Win}).empty());
    EXPECT_EQ(idle.state(), S::Armed);

    // Reset keeps the keys and blocks while one of them is down.
    ShortcutMatcher r(KeyList{K::Ctrl, K::Win});
    r.key(6, KeyDirection::Down, t0);
    r.key(0, KeyDirection::Down, t0);
    r.reset();
    EXPECT_EQ(r.state(), S::Blocked);
    EXPECT_EQ(r.keys(), (KeyList{K::Ctrl, K::Win}));
    // The held keys survive the reset, in the order they were pressed and not sorted; that record
    // is what keeps the matcher Blocked.
    EXPECT_EQ(r.held(), (std::vector<std::uint32_t>{6, 0}));
}

}  // namespace
}  // namespace velto::core::shortcuts
