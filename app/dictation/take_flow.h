#pragma once
// What the dictation flow works with beyond the speech step: the desktop it pastes into, the
// microphones, the memory of dictated text left on the clipboard, the cue sounds, and the questions
// it asks of parts that decide whether a take may start or must end (an installing update, a
// running meeting, a locked session). The set-up step makes one for the life of the process;
// tests make their own over simulated devices.
//
// Every member is read-only after construction; the functions may be called from any thread and
// must answer at once.
#include <functional>
#include <memory>

#include "app/dictation/speech_step.h"
#include "app/paste/dictated_clipboard.h"
#include "platform/desktop.h"
#include "speech/capture/microphone_choice.h"
#include "speech/sound/sound.h"

namespace velto::app::dictation {

struct TakeFlow {
    // The application state, the engines, the interface, the run time and the clock.
    DictationContext dictation;
    platform::Desktop* desktop = nullptr;
    std::shared_ptr<speech::capture::MicrophoneChoice> mics;
    paste::DictatedClipboardMark* mark = nullptr;
    // Plays the start or the stop cue when the person wants cue sounds; none: silent.
    std::function<void(speech::sound::Tone)> cue;
    std::function<bool()> update_installing = [] { return false; };
    std::function<bool()> meeting_running = [] { return false; };
    // Whether the desktop session is locked now (asked at most once a second during a take).
    std::function<bool()> session_locked = [] { return false; };

    state::AppState& state() const { return *dictation.state; }
    TakeUi& ui() const { return dictation.ui ? *dictation.ui : silent_take_ui(); }
    core::base::Clock& clock() const { return dictation.clock ? *dictation.clock : core::base::system_clock(); }
};

}  // namespace velto::app::dictation
