#include "core/shortcuts/shortcut_matcher.h"

#include <algorithm>

namespace velto::core::shortcuts {
namespace {

// Whether one of the held physical keys stands for the shortcut key.
bool satisfied(ShortcutKey key, const std::vector<std::pair<std::uint32_t, ShortcutMatcher::Time>>& held) {
    return std::ranges::any_of(held, [&](const auto& h) {
        const ShortcutKey one[] = {key};
        return keys_have_kind(one, static_cast<std::uint8_t>(h.first));
    });
}

}  // namespace

ShortcutMatcher::ShortcutMatcher(KeyList keys) : keys_(std::move(keys)) {}

std::vector<std::uint32_t> ShortcutMatcher::held() const {
    std::vector<std::uint32_t> out;
    for (const auto& [key, at] : held_) out.push_back(key);
    return out;
}

bool ShortcutMatcher::complete() const {
    return !keys_.empty() && std::ranges::all_of(keys_, [&](ShortcutKey k) { return satisfied(k, held_); });
}

bool ShortcutMatcher::any_shortcut_key_held() const {
    return std::ranges::any_of(
        held_, [&](const auto& h) { return keys_have_kind(keys_, static_cast<std::uint8_t>(h.first)); });
}

bool ShortcutMatcher::extra_key_down() const {
    return !others_.empty() || std::ranges::any_of(held_, [&](const auto& h) {
        return !keys_have_kind(keys_, static_cast<std::uint8_t>(h.first));
    });
}

ShortcutMatcher::State ShortcutMatcher::rest_state() const {
    return any_shortcut_key_held() ? State::Blocked : State::Armed;
}

std::optional<ShortcutEvent> ShortcutMatcher::end_take(ShortcutEvent event) {
    state_ = rest_state();
    return event;
}

std::optional<ShortcutEvent> ShortcutMatcher::key(std::uint32_t key, KeyDirection direction, Time at) {
    const bool physical = key < kEscapeKey;
    if (direction == KeyDirection::Down) {
        // Auto-repeat: a key that is already down.
        if (physical) {
            if (std::ranges::any_of(held_, [&](const auto& h) { return h.first == key; })) return std::nullopt;
            held_.emplace_back(key, at);
        } else {
            if (std::ranges::find(others_, key) != others_.end()) return std::nullopt;
            others_.push_back(key);
        }
    } else {
        // A release whose press was never seen tells nothing.
        if (physical) {
            const auto it = std::ranges::find_if(held_, [&](const auto& h) { return h.first == key; });
            if (it == held_.end()) return std::nullopt;
            held_.erase(it);
        } else {
            const auto it = std::ranges::find(others_, key);
            if (it == others_.end()) return std::nullopt;
            others_.erase(it);
        }
    }
    const bool of_shortcut = physical && keys_have_kind(keys_, static_cast<std::uint8_t>(key));
    const bool down = direction == KeyDirection::Down;

    switch (state_) {
        case State::Armed:
            if (down && of_shortcut && complete()) {
                if (extra_key_down()) {
                    state_ = State::Blocked;  // used together with another key
                    return std::nullopt;
                }
                state_ = State::Held;
                pressed_at_ = at;
                return ShortcutEvent::Pressed;
            }
            return std::nullopt;

        case State::Held:
            if (down && !of_shortcut) {
                // Escape, or the shortcut used as part of another combination: no take.
                state_ = State::Blocked;
                return ShortcutEvent::Cancelled;
            }
            if (!down && of_shortcut) {
                if (at - pressed_at_ < kTapLimit) {
                    state_ = State::Tapped;
                    released_at_ = at;
                    return std::nullopt;
                }
                return end_take(ShortcutEvent::Released);
            }
            return std::nullopt;

        case State::Tapped:
            if (down && key == kEscapeKey) return end_take(ShortcutEvent::Cancelled);
            if (at - released_at_ >= kDoublePressWindow) return end_take(ShortcutEvent::Released);
            if (down && of_shortcut && complete()) {
                state_ = State::HandsFree;
                let_go_in_hands_free_ = false;
                return ShortcutEvent::HandsFree;
            }
            if (down && !of_shortcut) return end_take(ShortcutEvent::Released);
            return std::nullopt;

        case State::HandsFree:
            if (down && key == kEscapeKey) return end_take(ShortcutEvent::Cancelled);
            if (!any_shortcut_key_held()) let_go_in_hands_free_ = true;
            if (down && of_shortcut && complete() && let_go_in_hands_free_) {
                state_ = State::Blocked;
                return ShortcutEvent::Released;
            }
            return std::nullopt;

        case State::Blocked:
            if (!any_shortcut_key_held()) state_ = State::Armed;
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ShortcutEvent> ShortcutMatcher::tick(Time at) {
    if (state_ == State::Tapped && at - released_at_ >= kDoublePressWindow) return end_take(ShortcutEvent::Released);
    return std::nullopt;
}

std::optional<ShortcutMatcher::Time> ShortcutMatcher::deadline() const {
    if (state_ == State::Tapped) return released_at_ + kDoublePressWindow;
    return std::nullopt;
}

std::vector<ShortcutEvent> ShortcutMatcher::set_keys(KeyList keys) {
    const State old = state_;
    keys_ = std::move(keys);
    reset();
    if (old == State::Held || old == State::Tapped || old == State::HandsFree) return {ShortcutEvent::Cancelled};
    return {};
}

std::optional<ShortcutEvent> ShortcutMatcher::forget_released(const std::function<bool(std::uint32_t)>& is_down) {
    const bool was_complete = complete();
    const auto before = held_.size() + others_.size();
    std::erase_if(held_, [&](const auto& h) { return !is_down(h.first); });
    std::erase_if(others_, [&](std::uint32_t key) { return !is_down(key); });
    if (held_.size() + others_.size() == before) return std::nullopt;
    switch (state_) {
        case State::Blocked:
            if (!any_shortcut_key_held()) state_ = State::Armed;
            return std::nullopt;
        case State::Held:
            if (was_complete && !complete()) return end_take(ShortcutEvent::Released);
            return std::nullopt;
        case State::HandsFree:
            if (!any_shortcut_key_held()) let_go_in_hands_free_ = true;
            return std::nullopt;
        case State::Armed:
        case State::Tapped: return std::nullopt;
    }
    return std::nullopt;
}

void ShortcutMatcher::reset() {
    state_ = (!keys_.empty() && !held_.empty() && any_shortcut_key_held()) ? State::Blocked : State::Armed;
    let_go_in_hands_free_ = false;
}

}  // namespace velto::core::shortcuts
