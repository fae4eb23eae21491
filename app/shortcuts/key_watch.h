#pragma once
// The key watch: hears every key press and release on the desktop, feeds the dictation and
// voice-edit shortcut matchers, and sends their events into the two channels. Keys the program
// injected itself (they carry its mark) are ignored. The desktop's listener only queues a stroke;
// a worker thread of the watch's own does the matching, and wakes at a matcher's deadline so that a
// tap ends its take once the double-press window has passed.
//
// A release the watch never hears (the session locked with Win+L, Ctrl+Alt+Del, a secure desktop,
// a hook the system timed out) would leave a matcher believing a key is down for good. So each
// press of a shortcut key carries the desktop's own key state just before it (as a keyboard hook
// reads it), and the matchers forget the keys that are up before the press can fire; the pressed
// key itself is forgotten when it was up, so a new press after a lost release is no auto-repeat.
//
// Each matcher sits behind its own lock, taken briefly by the worker and by whoever changes the
// keys; events are sent after the lock is let go. Stopping joins the worker.
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/shortcuts/shortcut_matcher.h"
#include "platform/desktop.h"

namespace velto::app::shortcuts {

using core::shortcuts::ShortcutEvent;
using core::shortcuts::ShortcutMatcher;
using ShortcutChannel = core::base::Channel<ShortcutEvent>;

// A matcher behind its lock, shared by the watch and the settings command.
struct LockedMatcher {
    explicit LockedMatcher(core::shortcuts::KeyList keys) : matcher(std::move(keys)) {}
    std::mutex mu;
    ShortcutMatcher matcher;
};

struct WatchedShortcut {
    std::shared_ptr<LockedMatcher> matcher;
    std::shared_ptr<ShortcutChannel> events;
};

// The matcher's number for a virtual key: the nine physical shortcut keys, Escape, or another key.
std::uint32_t matcher_key(std::uint16_t vk);
// The virtual key of a matcher's number.
std::uint16_t key_vk(std::uint32_t key);

class KeyWatch {
public:
    // Starts watching at once; `voice_edit` is none while voice edit is off.
    KeyWatch(platform::Desktop& desktop, core::base::Clock& clock, WatchedShortcut dictation,
             std::optional<WatchedShortcut> voice_edit);
    ~KeyWatch();
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    void stop();

private:
    struct Stroke {
        std::uint32_t key;
        core::shortcuts::KeyDirection direction;
        core::base::Clock::steady_time at;
        // For the press of a shortcut key: which of the shortcut keys and Escape were down then
        // (bit n for the matcher's key n), as the desktop tells it.
        std::optional<std::uint16_t> down_then;
    };
    void run(core::base::StopToken stop);
    void feed(const WatchedShortcut& shortcut, const std::optional<Stroke>& stroke, core::base::Clock::steady_time now);

    platform::Desktop& desktop_;
    core::base::Clock& clock_;
    WatchedShortcut dictation_;
    std::optional<WatchedShortcut> voice_edit_;
    core::base::Channel<Stroke> strokes_;
    core::base::StopThread worker_;
    bool stopped_ = false;
};

}  // namespace velto::app::shortcuts
