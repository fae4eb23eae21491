/*
 * Turns the desktop's key strokes into hot-key callbacks. Registering claims the combination
 * first, then adds a key observer that tracks whether the key is down and compares the held
 * modifiers. The observer and the returned handle share one state block, so a stroke arriving
 * during teardown still finds valid memory. Stopping undoes both steps, observer first. The
 * desktop is held by reference and must outlive the handle.
 */
#include "platform/sim/hot_key.h"

#include <mutex>

namespace velto::platform::sim {
namespace {

// What a registration shares with the desktop's key observer: the callback runs under `mu`, so
// that destroying the registration waits for a running call and no call starts after it.
struct Shared {
    std::mutex mu;
    bool alive = true;
    bool key_down = false;
    HotKeyCallback callback;
};

std::uint32_t held_modifiers_mask(SimDesktop& desktop) {
    std::uint32_t mask = 0;
    if (desktop.is_key_down(vk::kMenu)) mask |= hot_key_mod::kAlt;
    if (desktop.is_key_down(vk::kControl)) mask |= hot_key_mod::kControl;
    if (desktop.is_key_down(vk::kShift)) mask |= hot_key_mod::kShift;
    if (desktop.is_key_down(vk::kLWin) || desktop.is_key_down(vk::kRWin)) mask |= hot_key_mod::kWin;
    return mask;
}

class SimHotKey final : public HotKeyThread {
public:
    SimHotKey(SimDesktop& desktop, HotKeyCombo combo, std::shared_ptr<Shared> shared, std::uint64_t observer)
        : desktop_(desktop), combo_(combo), shared_(std::move(shared)), observer_(observer) {}

    ~SimHotKey() override { stop(); }

    std::expected<void, std::string> stop() override {
        desktop_.remove_key_observer(observer_);
        {
            std::lock_guard lock(shared_->mu);
            // A second stop, such as the destructor after an explicit call, ends here; otherwise
            // it could release a combination that a newer registration has since claimed.
            if (!shared_->alive) return {};
            shared_->alive = false;
        }
        desktop_.release_hot_key(combo_);
        return {};
    }

private:
    SimDesktop& desktop_;
    HotKeyCombo combo_;
    std::shared_ptr<Shared> shared_;
    std::uint64_t observer_;
};

}  // namespace

std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(SimDesktop& desktop, HotKeyCombo combo,
                                                                           HotKeyCallback callback) {
    if (!desktop.claim_hot_key(combo)) return std::unexpected(std::string(kHotKeyTaken));
    auto shared = std::make_shared<Shared>();
    shared->callback = std::move(callback);
    // The no-repeat bit is never part of the held mask, so leaving it in would make the equality
    // test below fail every time.
    const std::uint32_t wanted = combo.modifiers & ~hot_key_mod::kNoRepeat;
    const bool no_repeat = (combo.modifiers & hot_key_mod::kNoRepeat) != 0;
    const std::uint64_t observer =
        desktop.add_key_observer([&desktop, shared, wanted, no_repeat, key = combo.vk](const KeyStroke& stroke) {
            if (stroke.vk != key) return;
            std::lock_guard lock(shared->mu);
            if (!shared->alive) return;
            if (stroke.direction == KeyEvent::Direction::Up) {
                shared->key_down = false;
                return;
            }
            const bool repeat = shared->key_down;
            // Recorded before the modifiers are checked: with no-repeat, pressing the key first
            // and Ctrl afterwards does not fire on the key's repeats.
            shared->key_down = true;
            if (repeat && no_repeat) return;
            if (held_modifiers_mask(desktop) == wanted && shared->callback) shared->callback();
        });
    return std::make_unique<SimHotKey>(desktop, combo, std::move(shared), observer);
}

}  // namespace velto::platform::sim
