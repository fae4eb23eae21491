#pragma once
// Until the dictation flow exists, the dictation loop's place is held by a listener that shows the
// shortcut, the microphone and the cue sounds working together: a press of the dictation shortcut
// plays the start cue and opens the microphone, the release plays the stop cue and reports how long
// the take was; nothing is transcribed or pasted. One take at a time.
//
// It runs as one long task on the run time's blocking pool, waiting on the dictation channel.
#include <memory>

#include "app/app_state.h"
#include "core/base/runtime.h"

namespace velto::app::setup {

void start_take_standin(std::shared_ptr<AppState> state, core::base::Runtime& runtime);

}  // namespace velto::app::setup
