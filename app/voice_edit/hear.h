#pragma once
// The first stage of a voice-edit run: the recorded speech becomes the person's cleaned request,
// and the text to rewrite is settled (the selection read at the press, else a clipboard copy).
// Every way this can fail ends the run with its own indicator state. Neither the request nor the
// selected text is logged.
//
// Blocking (the transcription, the clipboard copy): run it from the run on the blocking pool. The
// take lock is held only around the selection step.
#include <optional>
#include <string>

#include "app/voice_edit/edit_flow.h"
#include "app/voice_edit/edit_take.h"
#include "app/voice_edit/selection.h"

namespace velto::app::voice_edit {

// Fewer samples than this (400 ms at 16 kHz) are no instruction; a peak below this is silence.
inline constexpr std::uint64_t kShortestInstruction = 6'400;
inline constexpr float kSilentPeak = 0.01f;

struct Heard {
    std::string request;  // cleaned
    std::string selection;
    SelectionSource source = SelectionSource::Automation;
};

// None when the run ends here (its indicator state already shown).
std::optional<Heard> hear_and_select(const EditFlow& flow, EditTake& take);

}  // namespace velto::app::voice_edit
