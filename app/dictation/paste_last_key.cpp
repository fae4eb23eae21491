#include "app/dictation/paste_last_key.h"

#include <mutex>

#include "app/dictation/paste_last_run.h"
#include "app/shortcuts/paste_last.h"
#include "core/base/log.h"
#include "platform/hot_key.h"

namespace velto::app::dictation {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::shortcuts";

struct Slot {
    std::mutex mu;
    PasteLastKeyState state = PasteLastKeyState::None;
    std::unique_ptr<platform::HotKeyThread> key;
};
Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

void register_paste_last_key(std::shared_ptr<const dictation::TakeFlow> flow, core::shortcuts::KeyPreset preset) {
    std::lock_guard lk(slot().mu);
    slot().key.reset();
    slot().state = PasteLastKeyState::None;
    const auto combo = shortcuts::paste_last_hot_key(preset);
    if (!combo) {
        slot().state = PasteLastKeyState::Off;
        return;
    }
    const bool win = core::shortcuts::effective_preset(preset) == core::shortcuts::KeyPreset::WinFamily;
    auto registered = platform::register_hot_key(*combo, [flow] { (void)start_paste_last(flow, ViaKey::Yes); });
    if (!registered) {
        core::base::log_warn(kTarget, "paste last: the hot key {} was not registered: {}",
                             win ? "Win+Alt+V" : "Ctrl+Alt+Shift+V", registered.error());
        return;
    }
    slot().key = std::move(*registered);
    slot().state = win ? PasteLastKeyState::WinAltV : PasteLastKeyState::CtrlAltShiftV;
}

void stop_paste_last_key() {
    std::lock_guard lk(slot().mu);
    slot().key.reset();
    if (slot().state != PasteLastKeyState::Off) slot().state = PasteLastKeyState::None;
}

PasteLastKeyState paste_last_key_state() {
    std::lock_guard lk(slot().mu);
    return slot().state;
}

}  // namespace velto::app::dictation
