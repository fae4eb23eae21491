#pragma once
// Starting the key watch with the person's shortcuts, so that the dictation and voice-edit keys are
// heard from the start of the run, and whether it runs (the interface's "hookActive"). The matchers
// are changed under their own locks; the watch slot under its lock; never two at once.
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/settings/settings.h"
#include "platform/desktop.h"

namespace velto::app::setup {

// Arms the dictation matcher with the keys in force (Ctrl + Win when the setting does not parse),
// builds the voice-edit matcher (without keys while voice edit is off), and puts a running key watch into the
// state's slot (replacing one that ran).
void start_key_watch(state::AppState& state, const core::settings::Settings& settings, platform::Desktop& desktop,
                     core::base::Clock& clock);

// Stops the watch in the slot, if any, and empties the slot.
void stop_key_watch(state::AppState& state);

bool key_watch_active(state::AppState& state);

}  // namespace velto::app::setup
