#pragma once
// Starting the dictation flow at set-up: the flow's record over the application state, the on-device
// engine, this machine's desktop and microphones and the shell's interface; the dictation loop on
// the dictation channel; and the retry pass of held takes behind the consent command. The record
// lives for the rest of the process. Called once, on the main thread; it only starts tasks.
#include <memory>

#include "app/dictation/take_flow.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

std::shared_ptr<const dictation::TakeFlow> start_take_flow(platform::App& app, std::shared_ptr<state::AppState> state,
                                                           core::base::Runtime& runtime);

}  // namespace velto::app::setup
