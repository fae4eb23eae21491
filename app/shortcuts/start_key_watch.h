#pragma once
// Starting the key watch with the person's shortcuts, so that the dictation and voice-edit keys are
// heard from the start of the run, and whether it runs (the interface's "hookActive").
#include "app/app_state.h"
#include "core/runtime.h"
#include "core/settings/settings.h"
#include "platform/desktop.h"

namespace velto::app::shortcuts {

// Arms the dictation matcher with the keys in force, builds the voice-edit matcher and channel when
// voice edit is on, and puts a running key watch into the state's slot (replacing one that ran).
void start_key_watch(AppState& state, const core::Settings& settings, platform::Desktop& desktop, core::Clock& clock);

// Stops the watch in the slot, if any, and empties the slot.
void stop_key_watch(AppState& state);

bool key_watch_active(AppState& state);

}  // namespace velto::app::shortcuts
