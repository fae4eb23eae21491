#pragma once
// The paste-last hot key: the preset in force (Win+Alt+V or Ctrl+Alt+Shift+V) registered with the
// system, starting paste last each time it is pressed. One process-wide slot holds what is
// registered; the tray labels its paste-last item from it. The slot has its own lock; registering
// waits for the system's answer, and stopping ends the key's thread within one message round trip.
#include <cstdint>
#include <memory>

#include "app/dictation/take_flow.h"
#include "core/shortcuts/shortcut_keys.h"

namespace velto::app::dictation {

// What the slot holds: nothing registered, one of the two presets, or off.
enum class PasteLastKeyState : std::uint8_t { WinAltV = 0, CtrlAltShiftV = 1, Off = 2, None = 255 };

// Empties the slot (unregistering the key) and registers the preset; a key the system refuses is
// logged and leaves the slot empty.
void register_paste_last_key(std::shared_ptr<const dictation::TakeFlow> flow, core::shortcuts::KeyPreset preset);
// Empties the slot; off stays off.
void stop_paste_last_key();
PasteLastKeyState paste_last_key_state();

}  // namespace velto::app::dictation
