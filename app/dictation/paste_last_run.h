#pragma once
// Paste last: the newest dictation of the signed-in person goes into the application in front once
// more, for example after it went into the wrong window. Started by the paste-last hot key or the
// tray. It waits (at most 1 s) until the hot key's own keys are let go, so that they do not mix
// with the paste's keystrokes, then takes the take lock, so it never pastes while a take is being
// processed, and reports on the indicator like a dictation.
//
// At most one run exists at a time; a second start while one runs is dropped. The run blocks (the
// release wait, the lock, the paste): start_paste_last runs it on the blocking pool. The settings
// lock and the history lock are each held only for a copy, never across a wait.
#include <atomic>
#include <memory>

#include "app/dictation/take_flow.h"

namespace velto::app::dictation {

// Whether the paste-last key started the run (else the tray).
enum class ViaKey : bool { No, Yes };

// The run itself.
void paste_last(const dictation::TakeFlow& flow, ViaKey via_key);
// Starts one run unless one exists; returns at once, true when a run was started.
bool start_paste_last(std::shared_ptr<const dictation::TakeFlow> flow, ViaKey via_key);

}  // namespace velto::app::dictation
