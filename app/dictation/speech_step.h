#pragma once
// The speech step: the samples of one take become its final text. The engine follows the person's
// settings alone: "local" transcribes on this PC with the person's dictionary; "server" first asks
// the service whether the person agreed to processing and then transcribes in the cloud without the
// dictionary. A failure comes back as the text key shown to the person, with the error behind it.
// Also the one table from transcription errors to text keys, which voice edit shares.
//
// Blocking: the step waits for the service and the engine (up to the cloud engine's time limit);
// call it from a task, never from the main thread. The settings are copied under their lock, which
// is released before anything else happens; no other lock is held across a wait.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictation/take_ui.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/dictionary/dictionary.h"
#include "core/service/error.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"
#include "speech/dictation/take_transcriber.h"
#include "speech/engine/speech_engine.h"

namespace velto::app::dictation {

// What the dictation flow works with. The set-up step makes one; tests make their own.
struct DictationContext {
    // Settings, session, service client, data folder, the kept take and the sign-out mark.
    state::AppState* state = nullptr;
    // The on-device engine; none answers as a stopped engine.
    speech::engine::SpeechEngine* local_speech = nullptr;
    // The person's dictionary as the read store holds it; none gives an empty one.
    core::dictionary::DictionaryCache* dictionary = nullptr;
    // Seals held takes; none: the sealer of this computer's user.
    const platform::Sealer* sealer = nullptr;
    // The file operations of the takes held on disk; none: the real ones.
    core::store::FileOps* file_ops = nullptr;
    // Disk work goes to its blocking pool; none: on the calling thread.
    core::base::Runtime* runtime = nullptr;
    core::base::Clock* clock = &core::base::system_clock();
    TakeUi* ui = &silent_take_ui();
};

using speech::dictation::TakeText;

// Why a take gave no text: the text key shown to the person and, except for a key alone (nobody to
// transcribe for), the error behind it.
struct TakeFailure {
    std::string key;
    std::optional<speech::engine::SpeechError> error;
};

inline constexpr std::string_view kLogTarget = "velto_windows_lib::dictation";
inline constexpr std::string_view kConsentRequiredKey = "error.consentRequired";
inline constexpr std::string_view kSignInFirstKey = "error.signInFirst";

// The text key of a transcription error ("error.offline", "error.speechEngine", ...).
std::string_view error_key(const speech::engine::SpeechError& error);
std::string_view error_key(const core::service::ApiError& error);

// Transcribes one take of the person. `target_app` is the executable name of the application that
// had the focus at the press (its writing style applies). A refused session starts the session
// check; an engine failure is also reported to the crash reporter.
std::expected<TakeText, TakeFailure> speech_step(const DictationContext& context, std::vector<float> samples,
                                                 std::string_view person_id, std::optional<std::string> target_app);

}  // namespace velto::app::dictation
