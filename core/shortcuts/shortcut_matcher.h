#pragma once
// Turning key presses and releases into the events of a hold-to-talk shortcut. Holding the
// shortcut starts a take and releasing it ends the take; a quick tap followed by a second press is
// hands-free, and then the next press ends the take; Escape throws an open take away; a shortcut
// used together with another key (Ctrl+C) is no take; auto-repeat and releases of keys whose press
// was missed are ignored. After the keys change, or after a take was dropped elsewhere, keys of the
// shortcut that are still down must be released before it fires again.
//
// Pure state: the key watch feeds it key transitions with their times and asks it at the deadline
// it names. Not thread-safe by itself; the owner keeps it behind a lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/shortcuts/shortcut_keys.h"

namespace velto::core::shortcuts {

enum class ShortcutEvent : std::uint8_t { Pressed = 0, Released = 1, Cancelled = 2, HandsFree = 3, Ignored = 4 };

// Keys as the matcher sees them: 0 to 8 the physical shortcut keys (`PhysicalKey`), then Escape,
// then every other key as its virtual key plus `kOtherKeyBase`.
inline constexpr std::uint32_t kEscapeKey = 9;
inline constexpr std::uint32_t kOtherKeyBase = 0x100;

enum class KeyDirection : std::uint8_t { Down, Up };

class ShortcutMatcher {
public:
    using Time = std::chrono::steady_clock::time_point;
    // A press shorter than this is a tap; a second press within the double-press window after a
    // tap makes the take hands-free.
    static constexpr auto kTapLimit = std::chrono::milliseconds(250);
    static constexpr auto kDoublePressWindow = std::chrono::milliseconds(400);

    enum class State : std::uint8_t {
        Armed = 0,
        Held = 1,       // a take runs while the keys are held
        Tapped = 2,     // a take runs after a tap, waiting for a second press
        HandsFree = 3,  // a take runs without the keys
        Blocked = 4,    // keys of the shortcut are down and must be released first
    };

    explicit ShortcutMatcher(KeyList keys);

    const KeyList& keys() const { return keys_; }
    State state() const { return state_; }
    // The physical shortcut keys that are down, in the order they went down.
    std::vector<std::uint32_t> held() const;

    std::optional<ShortcutEvent> key(std::uint32_t key, KeyDirection direction, Time at);
    // Ends a tapped take whose double-press window has passed.
    std::optional<ShortcutEvent> tick(Time at);
    // When `tick` has something to do, if ever.
    std::optional<Time> deadline() const;

    // Replaces the keys and re-arms; answers Cancelled when a take was open.
    std::vector<ShortcutEvent> set_keys(KeyList keys);
    // Re-arms without changing the keys (after a take was dropped elsewhere); sends nothing.
    void reset();

    // Forgets the keys it believes down that `is_down` says are up now: their release never reached
    // the watch (a locked session, a secure desktop, a hook that timed out). The watch asks before
    // every press of a shortcut key, so a lost release neither blocks the shortcut for good nor
    // makes part of it fire it. Answers Released when a take held by the keys lost one of them.
    std::optional<ShortcutEvent> forget_released(const std::function<bool(std::uint32_t key)>& is_down);

private:
    bool complete() const;
    bool any_shortcut_key_held() const;
    // A key that is no part of the shortcut is down (Escape and other modifiers included).
    bool extra_key_down() const;
    State rest_state() const;
    std::optional<ShortcutEvent> end_take(ShortcutEvent event);

    KeyList keys_;
    std::vector<std::pair<std::uint32_t, Time>> held_;  // physical shortcut keys down, with their press time
    std::vector<std::uint32_t> others_;                 // other keys down (Escape included)
    State state_ = State::Armed;
    Time pressed_at_{};
    Time released_at_{};
    bool let_go_in_hands_free_ = false;
};

}  // namespace velto::core::shortcuts
