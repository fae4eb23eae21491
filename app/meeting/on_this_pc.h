#pragma once
// Finishing a recording on this PC: when the on-device switch is on and the person's plan keeps
// meeting transcription off the service, a finish transcribes the recording here, piece by piece
// with the PC speech engine, imports the text into the account as a new note and keeps the audio
// on this PC in "transcribed". A recording in which nothing was said goes there too, without a
// note. Failures go to the outcome's settling like an upload's.
//
// Runs inside a finish (finish_recording.h), on its task: it blocks at the plan reads, at every
// piece the engine transcribes and at the import.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors/error_kinds.h"
#include "app/meeting/finish_recording.h"
#include "app/ondevice/ondevice.h"
#include "core/service/client.h"
#include "speech/meeting/ondevice.h"

namespace velto::app::meeting {

// Whether this PC takes the recording: /v1/me names the plan gate, and the plan's usage, read,
// holds no server transcription. Every failure leaves the recording to the service.
bool plan_keeps_it_here(const core::service::ApiClient& client, std::string_view token);

// The failure the engine choice ends the road with, given whether the PC speech model is there;
// none when the road goes on.
std::optional<speech::meeting::OnDeviceError> engine_refusal(ondevice::OnDeviceEngine engine, bool pc_model);

// The 16-bit samples of a WAV image behind its 44-byte header (none for a shorter image).
std::vector<std::int16_t> wav_samples(std::string_view wav);

// Whether a failure of the road counts in the retry wait: the missing models never do.
bool counts_in_backoff(const errors::MeetingError& error);

// The values of the finish the road works with.
struct OnThisPc {
    const FinishContext& cx;
    const core::meeting::PendingMeeting& meeting;
    const AudioSource& audio;
    const std::filesystem::path& folder;
    const core::service::ApiClient& client;  // scoped to the recording's workspace
    std::string_view token;
    const speech::meeting::WavAudio& wav;
    bool notify = false;
};

// Takes the recording the road on this PC. None when the finish is over (imported, nothing said,
// or deleted by its owner meanwhile); else the failure, for the retry wait and the settling.
std::optional<errors::MeetingError> finish_on_this_pc(const OnThisPc& road);

}  // namespace velto::app::meeting
