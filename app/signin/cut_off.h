#pragma once
// Finishing at start what a cut-off sign-out left behind: the wipe of the person named by
// sign-out-wipe.pending (only when nobody is signed in any more), and the settings removals listed
// in sign-out-settings.pending. Runs once in the set-up step, before any window exists; it takes
// the settings lock only for the settings change and its save.
#include "app/state/app_state.h"

namespace velto::app::signin {

// True when the read store held the person's copies and they were wiped (the web profile then goes too).
bool finish_cut_off_sign_out(state::AppState& state);
// Removes the accounts listed in the settings marker and saves once; the marker goes with a save.
void remove_owed_settings(state::AppState& state);

}  // namespace velto::app::signin
