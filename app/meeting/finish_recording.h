#pragma once
// Taking one saved meeting recording to its owner's account. In a fixed order a finish decides
// whether the recording may go now (another velto of this Windows account uploading it, its owner
// signed in, processing consent, a deletion asked meanwhile), reads its audio, sets recordings too
// short to be a meeting aside, sends the rest through the service client (continuing an open upload
// session from the resume point kept beside it) and, after a failure, writes the recording's retry
// wait. Every try that got that far ends in the outcome's settling, which places the files and
// tells the person.
//
// A finish blocks its task (the upload, the consent reads, one 200 ms wait for the upload lock);
// the caller claims the recording first and the finish releases the claim. Recordings on disk are
// also kept apart between processes by "<id>.lock".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dictation/take_ui.h"
#include "app/meeting/finishing_ops.h"
#include "app/meeting/recovery.h"
#include "app/meeting/running.h"
#include "app/meeting/upload_outcome.h"
#include "core/base/runtime.h"
#include "core/meeting/consent_confirmation.h"
#include "core/meeting/split.h"
#include "core/service/upload.h"
#include "speech/meeting/ondevice.h"
#include "speech/meeting/writer.h"

namespace velto::app::meeting {

// The retry waits after failures in a row, and the longest wait a Retry-After counts.
inline constexpr std::uint64_t kBackoffMs[] = {300'000, 1'800'000, 7'200'000, 21'600'000};
inline constexpr std::uint64_t kRetryAfterCapS = 21'600;
inline constexpr auto kLockRetry = std::chrono::milliseconds(200);

// How one try ended, for the outcome's settling: the record (with its new retry wait when the try
// counted as a failure), where its audio is, the token the try used, the account's id of the
// recording or the error, whether the person is told, and whether every record of the audio opened.
struct TryOutcome {
    core::meeting::PendingMeeting record;
    AudioSource audio;
    std::filesystem::path folder;
    std::string token;
    UploadResult outcome;
    bool report = false;
    bool records_whole = true;
};

struct FinishContext;

// What a finish asks of the rest of the program; each member has a working default.
struct FinishHooks {
    // The end of every try that reached the service (default: settle_here).
    std::function<void(const FinishContext&, TryOutcome)> settle;
    // Removes one recording's files (default: its audio, record and resume point).
    core::meeting::RemoveRecording remove_recording;
    // A take-a-note that waits for this recording goes on (default: nothing waits).
    std::function<void(const std::string& id)> open_take_note;
    // The new note enters the notes watch (default: none is watched).
    std::function<void(const core::meeting::PendingMeeting&, const std::string& recording_id)> watch_note;
    // Whether meetings may be transcribed on this PC (default: speech::meeting::env_forces_local).
    std::function<bool()> local_switch;
    // The version of the PC speech model when one is usable (default: the state's model source).
    std::function<std::optional<std::uint64_t>()> pc_model;
    // Transcribes one piece on this PC (default: the state's PC speech engine).
    std::shared_ptr<speech::meeting::PieceTranscriber> transcriber;
    // Takes "<folder>/<id><suffix>" (default: the recording lock files' own).
    std::function<speech::meeting::LockOutcome(const std::filesystem::path&, std::string_view, std::string_view)>
        take_lock;
};

struct FinishContext {
    state::AppState* state = nullptr;
    MeetingUi* ui = nullptr;                   // none: silent
    core::base::Clock* clock = nullptr;        // none: the system clock
    const platform::Sealer* sealer = nullptr;  // none: the user sealer
    FinishHooks hooks;
    // Where the settling of an outcome starts the session check (none: no check) and its account
    // check (none: in place).
    dictation::TakeUi* take = nullptr;
    core::base::Runtime* runtime = nullptr;

    MeetingUi& shown() const { return ui ? *ui : silent_meeting_ui(); }
    core::base::Clock& time() const { return clock ? *clock : core::base::system_clock(); }
    const platform::Sealer& sealing() const { return sealer ? *sealer : platform::user_sealer(); }
};

// Milliseconds since 1970 on the clock (0 before 1970).
std::uint64_t wall_ms(const core::base::Clock& clock);

// Takes the recording to the account; false only when the owner's processing consent has ended
// (the pass then stops).
bool finish_recording(const FinishContext& cx, core::meeting::PendingMeeting meeting, PassOrigin origin,
                      core::meeting::RetryConfirmation* retry, core::meeting::RecordingClaim claim,
                      const AudioSource& audio);

// The recording's audio as a WAV image, and whether every record opened.
struct ReadFailure {
    enum class Kind : std::uint8_t { SealingBroken, NotOpenHere, NotRead };
    Kind kind = Kind::NotRead;
    std::string text;
};
std::expected<std::pair<WavAudio, bool>, ReadFailure> read_audio(const AudioSource& audio,
                                                                 const core::meeting::PendingMeeting& meeting,
                                                                 const platform::Sealer& sealer);

// The upload's request for the recording.
core::service::RecordingUpload upload_request(const core::meeting::PendingMeeting& meeting, WavAudio wav,
                                              const core::meeting::ConsentConfirmation& confirmation);

// The retry wait after a failed try on disk whose error is not final: `attempted` when the upload
// was begun. None: no wait.
std::optional<core::meeting::Backoff> next_backoff(const std::optional<core::meeting::Backoff>& stored,
                                                   PassOrigin origin, const core::service::ApiError& error,
                                                   bool attempted, std::uint64_t now_ms);
// The same with the decision made: whether the failure counts, and the service's Retry-After.
std::optional<core::meeting::Backoff> next_backoff(const std::optional<core::meeting::Backoff>& stored,
                                                   PassOrigin origin, bool counts,
                                                   std::optional<std::uint64_t> retry_after_s, std::uint64_t now_ms);
// The record with the new wait, written into the folder when the wait changed.
core::meeting::PendingMeeting keep_backoff(core::meeting::PendingMeeting meeting, const std::filesystem::path& folder,
                                           const std::optional<core::meeting::Backoff>& backoff);

// A recording its owner deleted while its try ran is removed now that the try is over; true then.
bool finish_if_deleted(const FinishContext& cx, const core::meeting::PendingMeeting& meeting,
                       const std::filesystem::path& folder, bool uploaded);

// Puts the note the recording became on the notes watch.
void watch_new_note(const FinishContext& cx, const core::meeting::PendingMeeting& meeting,
                    const std::string& recording_id);

// The settling of a try's outcome: a recording deleted meanwhile is removed (finish_if_deleted),
// every other goes to the outcome's settling (upload_outcome.h).
void settle_here(const FinishContext& cx, TryOutcome outcome);

}  // namespace velto::app::meeting
