#pragma once
// One global hot key (a preset that ends in a letter, such as the paste-last key) registered with
// the system and a callback run each time it is pressed. On Windows each registration has a thread
// of its own that owns the key on its message queue; on Linux the simulated desktop's key events
// are matched against the combination.
//
// Registering waits (without a time limit) until the key is registered or refused. Callbacks run
// one at a time on the hot key's own thread (the thread that reports the key event on the simulated
// desktop) and must not block. Destroying the registration unregisters the key and ends its thread
// within one message round trip; it must not be done from inside the callback.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velto::platform {

// Modifier flags of a hot key, as the system numbers them.
namespace hot_key_mod {
inline constexpr std::uint32_t kAlt = 0x1, kControl = 0x2, kShift = 0x4, kWin = 0x8;
// Holding the combination down fires once, not once per auto-repeat. Every registration adds it.
inline constexpr std::uint32_t kNoRepeat = 0x4000;
}  // namespace hot_key_mod

// The modifiers that must be held (exactly these, either key of a pair) and the key that fires.
struct HotKeyCombo {
    std::uint32_t modifiers = 0;
    std::uint16_t vk = 0;
    bool operator==(const HotKeyCombo&) const = default;
};

using HotKeyCallback = std::function<void()>;

// A registered hot key; destroying it stops it as `stop` does (and drops the error).
class HotKeyThread {
public:
    virtual ~HotKeyThread() = default;
    // Unregisters the key and ends its thread; a second call does nothing. The error is the
    // system's text when the thread could not be told to end: it is then left running unjoined,
    // so that stopping never hangs.
    virtual std::expected<void, std::string> stop() = 0;
};

// Registers the combination with the system. Errors: the system's text when it refuses the key (for
// example because another program holds it), "paste-last shortcut thread ended during setup", or
// the system's text when the thread cannot be started. No thread is left running on an error.
std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(HotKeyCombo combo, HotKeyCallback callback);

}  // namespace velto::platform
