#pragma once
// The one shared record of the running application. The set-up step builds it once and registers
// it with the shell; commands, tasks, window and tray handlers and dedicated threads all reach the
// same record and work on its parts, each behind its own lock (or a part that locks for itself).
// The record is never replaced.
//
// Parts of subsystems that do not exist yet are not here; each comes with its subsystem.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/account_gone.h"
#include "app/session/session.h"
#include "app/session/web_profile_gate.h"
#include "app/shortcuts/key_watch.h"
#include "app/speech_model/speech_model.h"
#include "app/state/kept_take.h"
#include "core/base/runtime.h"
#include "core/bridge/bridge.h"
#include "core/dictionary/dictionary.h"
#include "core/history/history.h"
#include "core/meeting/pending_meeting.h"
#include "core/service/client.h"
#include "core/service/config.h"
#include "core/settings/shared.h"
#include "core/store/page_storage.h"
#include "core/store/read_store.h"
#include "speech/capture/capture.h"
#include "speech/engine/engine_thread.h"
#include "speech/meeting/meeting_clock.h"
#include "speech/meeting/writer.h"

namespace velto::app::dictation {
struct TakeFlow;
}  // namespace velto::app::dictation

namespace velto::app::state {

// Whether a person is signed in.
enum class SignedIn : bool { No, Yes };

// A value behind its own lock.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(mu_);
        return f(value_);
    }
    T copy() const {
        std::lock_guard lk(mu_);
        return value_;
    }

private:
    mutable std::mutex mu_;
    T value_{};
};

// The meeting that records now: its record as the start wrote it, its id (which names its files
// and its claim), its writer, its clock and its capture sources (the system sound may be missing).
// The slot holds one from the end of a successful start until stop and save take it out.
struct RunningMeeting {
    core::meeting::PendingMeeting record;
    std::string id;
    std::shared_ptr<speech::meeting::MeetingWriter> writer;
    std::shared_ptr<speech::meeting::PausableMeetingClock> clock;
    std::shared_ptr<speech::capture::Capture> microphone;
    std::shared_ptr<speech::capture::Capture> system_sound;
};

// The process-wide values of meeting starts.
struct MeetingStarts {
    // A start is under way (taken with one compare-and-swap; a start and an update install exclude
    // each other through it and the updater's flag).
    std::atomic<bool> starting{false};
    // The person started over a blocked microphone by a second press; the supervisor takes it.
    std::atomic<bool> started_over_blocked{false};
    // When the last start was refused for the microphone privacy settings.
    Guarded<std::optional<core::base::Clock::steady_time>> privacy_refusal;
    // Whose meeting last started (or who signed in last): tells whose meeting runs while nobody is.
    Guarded<std::optional<std::string>> last_owner;
    // When the person's last resume was refused for the microphone privacy settings.
    Guarded<std::optional<core::base::Clock::steady_time>> last_blocked_resume;
};

// A stopped meeting whose audio is held only in memory (a WAV image, shared and never changed).
struct SavingMeeting {
    core::meeting::PendingMeeting record;
    std::shared_ptr<const std::string> audio;
};

namespace parts {

// One meeting upload or save in progress.
struct UploadEntry {
    std::string meeting_id;
};

}  // namespace parts

struct AppState {
    core::service::Environment environment = core::service::Environment::Prod;
    std::filesystem::path data_folder;
    std::filesystem::path settings_path;
    // The live settings record with its lock and file path.
    std::shared_ptr<core::settings::SharedSettings> settings;
    // The dictation shortcut's matcher and the channel its events go to (the dictation loop
    // receives); the voice-edit matcher exists while voice edit is on, its channel always.
    std::shared_ptr<shortcuts::LockedMatcher> dictation_keys;
    std::shared_ptr<shortcuts::ShortcutChannel> dictation_tx;
    Guarded<std::shared_ptr<shortcuts::LockedMatcher>> voice_edit_keys;
    std::shared_ptr<shortcuts::ShortcutChannel> voice_edit_tx;
    // The sign-in state of the run: the only way to the session. The set-up step replaces the
    // start value (nobody signed in, nothing kept) with the one it restores from the credential store.
    std::shared_ptr<session::Session> session;
    // The gone-account marks of this data folder, shared with the session.
    std::shared_ptr<session::GoneAccounts> gone;
    // Set by the sign-out procedure while it runs: the person counts as nobody meanwhile.
    std::atomic<bool> sign_out_running{false};
    // The sealed store of the signed-in person's copies, shared by the dictionary and later readers.
    std::shared_ptr<core::store::ReadStore> read_store;
    // The pages' local and session storage, following the read store's person.
    std::shared_ptr<core::store::PageStorage> page_storage;
    // Closed while the web profile is cleared after a sign-out or a change of owner.
    std::shared_ptr<session::WebProfileGate> web_profile_gate;
    // The person's dictionary, cached over the read store.
    std::shared_ptr<core::dictionary::DictionaryCache> dictionary;
    // Read-only, shared with the speech thread: the shipped model and the update key.
    std::shared_ptr<speech_model::SpeechModelSource> model_source;
    // The dictation history of the signed-in person (closed for nobody); its lock is the history lock.
    std::shared_ptr<Guarded<core::history::History>> history;
    // The service client without a workspace; callers take copies with one.
    std::shared_ptr<const core::service::ApiClient> api;
    // The pages' service traffic: relayed with the session, pipes, offline copies. Built beside `api`.
    std::shared_ptr<core::bridge::Bridge> bridge;
    // The speech-engine thread's handle; none until the set-up step starts it.
    std::shared_ptr<speech::engine::LocalSpeech> speech;
    std::filesystem::path meetings_pending_folder;
    // Where the web windows' downloads go; empty: the person's Downloads folder.
    std::filesystem::path downloads_folder;
    Guarded<std::optional<std::pair<std::string, std::chrono::system_clock::time_point>>> dictionary_sync;
    // The running key watch; empty while no shortcut is heard. Dropping it stops the watch.
    Guarded<std::shared_ptr<shortcuts::KeyWatch>> hook_thread;
    // The running meeting; empty while none records. Lock order: this slot before the session.
    Guarded<std::shared_ptr<RunningMeeting>> meeting;
    MeetingStarts meeting_starts;
    // The stopped meetings whose save still holds them in memory, in the order they stopped.
    Guarded<std::vector<SavingMeeting>> saving;
    // An update is being installed (the updater sets it; a meeting start gives way to it).
    std::atomic<bool> update_installing{false};
    Guarded<std::vector<parts::UploadEntry>> uploads;
    // The one failed take kept in memory for another try (the dictation state's lock).
    Guarded<std::optional<state::KeptTake>> kept_take;
    // The running take flow (what a dictation, a retry and paste last work with), once it runs.
    Guarded<std::weak_ptr<const dictation::TakeFlow>> take_flow;
};

// A record for this data folder with every part at its start value: nobody signed in, the session
// not kept, the default shortcut armed, the read store closed, no speech thread yet.
std::shared_ptr<AppState> make_app_state(core::service::Environment environment,
                                         const std::filesystem::path& data_folder);

}  // namespace velto::app::state
