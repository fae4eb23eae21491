#pragma once
// What voice edit works with: the application state, the desktop it reads and pastes in, the
// accessibility layer, the microphones, the on-device engine, the interface, the run time and the
// clock, the take lock it shares with dictation, the local model server's address, and the
// questions it asks of other parts (an installing update, a locked session). The set-up step makes
// one for the life of the process; tests make their own over simulated devices.
//
// Every member is read-only after construction; the functions answer at once from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/paste/dictated_clipboard.h"
#include "app/state/app_state.h"
#include "app/voice_edit/edit_ui.h"
#include "core/base/runtime.h"
#include "core/transform/local_model.h"
#include "platform/desktop.h"
#include "platform/ui_automation.h"
#include "speech/capture/microphone_choice.h"
#include "speech/engine/speech_engine.h"

namespace velto::app::voice_edit {

struct EditFlow {
    state::AppState* state = nullptr;
    platform::Desktop* desktop = nullptr;
    platform::UiAutomation* automation = nullptr;
    paste::DictatedClipboardMark* mark = nullptr;
    std::shared_ptr<speech::capture::MicrophoneChoice> mics;
    // The on-device engine; none answers as a stopped engine.
    speech::engine::SpeechEngine* local_speech = nullptr;
    core::base::Runtime* runtime = nullptr;
    core::base::Clock* clock = &core::base::system_clock();
    EditUi* ui = &silent_edit_ui();
    // The lock that keeps dictation takes, paste last and voice edit apart.
    std::mutex* take_lock = nullptr;
    // The local model server: plain HTTP on the loopback interface.
    std::string local_server = std::string(core::transform::kLocalServerBase);
    std::function<bool()> update_installing = [] { return false; };
    // Whether the desktop session is locked now (asked at most once a second while listening).
    std::function<bool()> session_locked = [] { return false; };

    state::AppState& app() const { return *state; }
    EditUi& show() const { return ui ? *ui : silent_edit_ui(); }
    core::base::Clock& time() const { return clock ? *clock : core::base::system_clock(); }
};

}  // namespace velto::app::voice_edit
