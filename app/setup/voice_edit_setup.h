#pragma once
// Starting voice edit at set-up: the edit flow's record over the application state, this machine's
// desktop, accessibility layer and microphones, the on-device engine and the shell's interface;
// and the listening loop on the voice-edit channel, on a thread of its own for the rest of the
// process (it ends when the channel closes). Called once, on the main thread.
#include <memory>
#include <mutex>
#include <string>

#include "app/state/app_state.h"
#include "app/voice_edit/edit_flow.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

// `take_lock`: the lock that keeps dictation takes and voice edits apart; `local_server`: the local
// model server's address (a loopback http address).
std::shared_ptr<const voice_edit::EditFlow> start_voice_edit(platform::App& app, std::shared_ptr<state::AppState> state,
                                                             core::base::Runtime& runtime, std::mutex& take_lock,
                                                             std::string local_server);

// The shell's form of the voice-edit interface: every change of the indicator is one log line
// ("indicator: notice voiceEdit.done"), usage events go to the usage module, the home window opens on the
// main thread, the cues follow the person's setting.
std::shared_ptr<voice_edit::EditUi> make_edit_shell_ui(platform::App& app, std::shared_ptr<state::AppState> state);

}  // namespace velto::app::setup
