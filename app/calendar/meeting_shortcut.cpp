#include "app/calendar/meeting_shortcut.h"

#include <atomic>
#include <mutex>

#include "app/calendar/calendar_prompts.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "core/base/log.h"

namespace velto::app::calendar {
namespace {

using core::shortcuts::KeyPreset;

struct ShortcutSlot {
    std::mutex mu;
    std::optional<KeyPreset> preset;  // WinFamily or CtrlFamily while a key is registered
    bool off = false;                 // the setting says off
    std::unique_ptr<platform::HotKeyThread> key;
};
ShortcutSlot& shortcut_slot() {
    static auto* s = new ShortcutSlot();
    return *s;
}
std::atomic<bool> g_taken{false};

std::string_view label_of(KeyPreset preset) { return core::shortcuts::meeting_keys_text(preset); }

// Registers the preset into the slot; the error text when the system refused it.
std::optional<std::string> hold(platform::App& app, ShortcutSlot& s, KeyPreset preset) {
    auto key = register_meeting_keys(app, preset);
    if (!key) return key.error();
    s.key = std::move(*key);
    s.preset = preset;
    return std::nullopt;
}

}  // namespace

std::optional<platform::HotKeyCombo> meeting_hot_key(KeyPreset preset) {
    namespace mod = platform::hot_key_mod;
    switch (core::shortcuts::effective_preset(preset)) {
        case KeyPreset::WinFamily: return platform::HotKeyCombo{mod::kWin | mod::kAlt | mod::kNoRepeat, kMeetingKey};
        case KeyPreset::CtrlFamily:
            return platform::HotKeyCombo{mod::kControl | mod::kAlt | mod::kShift | mod::kNoRepeat, kMeetingKey};
        default: return std::nullopt;
    }
}

std::expected<std::unique_ptr<platform::HotKeyThread>, std::string> register_meeting_keys(platform::App& app,
                                                                                          KeyPreset preset) {
    const auto combo = meeting_hot_key(preset);
    if (!combo) return std::unexpected(std::string("no combination to register"));
    return platform::register_hot_key(*combo, [live = state::LiveApp::of(app)] { on_meeting_shortcut(*live); });
}

void set_meeting_shortcut(platform::App& app, const core::settings::Settings& settings) {
    const auto chosen = core::shortcuts::effective_preset(core::shortcuts::meeting_keys_preset(settings.meetingKeys));
    auto& s = shortcut_slot();
    std::lock_guard lk(s.mu);
    if ((chosen == KeyPreset::Off && s.off) || (chosen != KeyPreset::Off && s.preset == chosen)) {
        g_taken = false;
        return;
    }
    const auto old = s.preset;
    s.key.reset();
    s.preset.reset();
    s.off = false;
    g_taken = false;
    if (chosen == KeyPreset::Off) {
        s.off = true;
        return;
    }
    const auto failed = hold(app, s, chosen);
    if (!failed) return core::base::log_info(kTarget, "meeting shortcut {} in place", label_of(chosen));
    g_taken = true;
    core::base::log_warn(kTarget, "meeting shortcut {} not set: {}", label_of(chosen), *failed);
    if (old) {
        if (const auto again = hold(app, s, *old))
            core::base::log_warn(kTarget, "meeting shortcut {} not back: {}", label_of(*old), *again);
        else
            core::base::log_info(kTarget, "meeting shortcut {} back in place", label_of(*old));
    }
    if (s.preset) return;
    for (const auto other : {KeyPreset::WinFamily, KeyPreset::CtrlFamily}) {
        if (other == chosen || other == old) continue;
        if (const auto also = hold(app, s, other)) {
            core::base::log_warn(kTarget, "meeting shortcut {} not set either: {}", label_of(other), *also);
        } else {
            core::base::log_info(kTarget, "meeting shortcut {} in place instead", label_of(other));
            return;
        }
    }
}

void on_meeting_shortcut(platform::App& app) {
    app.post([live = state::LiveApp::of(app)] {
        const auto n = state::subsystems();
        std::string action = "meeting-start";
        if (n.meetings->running_id(*live)) {
            const auto relation = n.meetings->owner_relation(*live);
            if (relation == state::OwnerRelation::Mine || relation == state::OwnerRelation::NotLastOwners)
                action = "meeting-stop";
        }
        n.tray->on_menu_event(*live, action);
    });
}

std::optional<std::uint8_t> meeting_shortcut_in_place() {
    auto& s = shortcut_slot();
    std::lock_guard lk(s.mu);
    if (s.off) return std::uint8_t{2};
    if (!s.preset) return std::nullopt;
    return static_cast<std::uint8_t>(*s.preset);
}

bool meeting_key_taken() { return g_taken; }

void reset_meeting_shortcut() {
    auto& s = shortcut_slot();
    std::lock_guard lk(s.mu);
    s.key.reset();
    s.preset.reset();
    s.off = false;
    g_taken = false;
}

}  // namespace velto::app::calendar
