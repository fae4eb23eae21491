#include "app/shortcuts/key_watch.h"
#include "core/base/stop.h"
#include "platform/process.h"

#include <algorithm>

namespace velto::app::shortcuts {
namespace {

using core::shortcuts::KeyDirection;
using core::shortcuts::PhysicalKey;

// How long the worker sleeps at most between looks at the deadlines.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

}  // namespace

std::uint32_t matcher_key(std::uint16_t vk) {
    const auto physical = [](PhysicalKey k) { return static_cast<std::uint32_t>(k); };
    switch (vk) {
        case platform::vk::kLCtrl: return physical(PhysicalKey::LeftCtrl);
        case platform::vk::kRCtrl: return physical(PhysicalKey::RightCtrl);
        case platform::vk::kLShift: return physical(PhysicalKey::LeftShift);
        case platform::vk::kRShift: return physical(PhysicalKey::RightShift);
        case platform::vk::kLAlt: return physical(PhysicalKey::LeftAlt);
        case platform::vk::kRAlt: return physical(PhysicalKey::RightAlt);
        case platform::vk::kLWin: return physical(PhysicalKey::LeftWin);
        case platform::vk::kRWin: return physical(PhysicalKey::RightWin);
        case platform::vk::kSpace: return physical(PhysicalKey::Space);
        case platform::vk::kEscape: return core::shortcuts::kEscapeKey;
        default: return core::shortcuts::kOtherKeyBase + vk;
    }
}

std::uint16_t key_vk(std::uint32_t key) {
    using P = PhysicalKey;
    if (key >= core::shortcuts::kOtherKeyBase) return static_cast<std::uint16_t>(key - core::shortcuts::kOtherKeyBase);
    if (key == core::shortcuts::kEscapeKey) return platform::vk::kEscape;
    switch (static_cast<P>(key)) {
        case P::LeftCtrl: return platform::vk::kLCtrl;
        case P::RightCtrl: return platform::vk::kRCtrl;
        case P::LeftShift: return platform::vk::kLShift;
        case P::RightShift: return platform::vk::kRShift;
        case P::LeftAlt: return platform::vk::kLAlt;
        case P::RightAlt: return platform::vk::kRAlt;
        case P::LeftWin: return platform::vk::kLWin;
        case P::RightWin: return platform::vk::kRWin;
        case P::Space: return platform::vk::kSpace;
    }
    return 0;
}

KeyWatch::KeyWatch(platform::Desktop& desktop, core::base::Clock& clock, WatchedShortcut dictation,
                   std::optional<WatchedShortcut> voice_edit)
    : desktop_(desktop), clock_(clock), dictation_(std::move(dictation)), voice_edit_(std::move(voice_edit)) {
    worker_ = core::base::StopThread([this](core::base::StopToken stop) {
        platform::set_thread_name("velto-key-watch");
        run(stop);
    });
    desktop_.watch_keys([this](const platform::KeyStroke& k) {
        if (k.extra_info == platform::kInjectedKeyMark) return;  // our own paste and copy keys
        const auto direction =
            k.direction == platform::KeyEvent::Direction::Down ? KeyDirection::Down : KeyDirection::Up;
        const std::uint32_t key = matcher_key(k.vk);
        std::optional<std::uint16_t> down_then;
        if (direction == KeyDirection::Down && key < core::shortcuts::kEscapeKey) {
            down_then = 0;
            for (std::uint32_t n = 0; n <= core::shortcuts::kEscapeKey; ++n)
                if (desktop_.is_key_down(key_vk(n))) *down_then |= static_cast<std::uint16_t>(1u << n);
        }
        strokes_.send({key, direction, clock_.steady_now(), down_then});
    });
}

KeyWatch::~KeyWatch() { stop(); }

void KeyWatch::stop() {
    if (stopped_) return;
    stopped_ = true;
    desktop_.watch_keys({});
    strokes_.close();
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void KeyWatch::feed(const WatchedShortcut& shortcut, const std::optional<Stroke>& stroke,
                    core::base::Clock::steady_time now) {
    std::vector<ShortcutEvent> events;
    {
        std::lock_guard lock(shortcut.matcher->mu);
        ShortcutMatcher& m = shortcut.matcher->matcher;
        // A deadline that passed before this stroke is handled first, at its own time.
        if (auto ended = m.tick(stroke ? stroke->at : now)) events.push_back(*ended);
        // Keys whose release was lost are forgotten before a press can fire.
        if (stroke && stroke->down_then) {
            const auto is_down = [&](std::uint32_t key) {
                if (key <= core::shortcuts::kEscapeKey) return ((*stroke->down_then >> key) & 1u) != 0;
                return desktop_.is_key_down(key_vk(key));
            };
            if (auto ended = m.forget_released(is_down)) events.push_back(*ended);
        }
        if (stroke)
            if (auto e = m.key(stroke->key, stroke->direction, stroke->at)) events.push_back(*e);
    }
    for (ShortcutEvent e : events) shortcut.events->send(e);
}

void KeyWatch::run(core::base::StopToken stop) {
    while (!stop.stop_requested()) {
        auto wait = kLongestWait;
        const auto now = clock_.steady_now();
        for (const WatchedShortcut* s : {&dictation_, voice_edit_ ? &*voice_edit_ : nullptr}) {
            if (!s) continue;
            std::lock_guard lock(s->matcher->mu);
            if (auto deadline = s->matcher->matcher.deadline()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
                wait = std::clamp(left, std::chrono::milliseconds(0), wait);
            }
        }
        std::optional<Stroke> stroke = strokes_.recv_for(wait);
        if (!stroke && strokes_.closed()) return;
        const auto at = clock_.steady_now();
        feed(dictation_, stroke, at);
        if (voice_edit_) feed(*voice_edit_, stroke, at);
    }
}

}  // namespace velto::app::shortcuts
