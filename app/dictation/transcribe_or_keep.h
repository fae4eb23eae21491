#pragma once
// A recorded take into text, without ever losing its audio silently. The take goes through the
// speech step; when that fails only because the person has not agreed to processing, the take is
// held sealed on disk (core/dictation_held) until a retry pass turns it into text; any other failed
// take is kept sealed on disk as well, as a failed take, until the person tries it again or
// discards it from the interface. Only a take that cannot be written becomes the one take kept in
// memory. A take whose person is no longer signed in is neither held nor kept.
//
// Blocking: waits for the speech step and for the held take's write on the blocking pool. The
// caller holds the take lock, so no retry pass, voice edit or paste last runs meanwhile. The kept
// take is changed under the dictation state's lock only, never held across a wait.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/dictation/speech_step.h"

namespace velto::app::dictation {

struct TakeAudio {
    std::vector<float> samples;  // 16 kHz mono, as captured
    // The executable name of the application that had the focus when the take started.
    std::optional<std::string> target_app;
    std::string person_id;  // the account id of the person who recorded it
    std::uint64_t length_ms = 0;
};

inline constexpr std::string_view kPendingChanged = "pending-changed";
// What the indicator adds to a failure whose take is kept for another try.
inline constexpr std::string_view kKeptKey = "dictation.kept";

// The text of the take, or the text key of its failure, whatever became of the audio. On failure
// the usage events are sent and the indicator tells what happened to the take.
std::expected<TakeText, std::string> transcribe_or_keep(const DictationContext& context, TakeAudio take);

}  // namespace velto::app::dictation
