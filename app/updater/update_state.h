#pragma once
// The process-wide state of the application's own update: the release the last check found
// (`available_update`), the downloaded and signature-checked installer that waits for its install
// (`ready_update`), the single-byte flags of running and failed work, and what the tray and the
// home page make of them (`UpdateOffer`, `UpdateState`). Also the rules that say whether an update
// may be fetched or installed now, read over a snapshot of what the rest of the program is doing
// (`WorkFacts`), and the pending-install note's reading.
//
// Each slot has its own lock, held only to copy, take or replace its value, never two at once;
// the flags are atomics changed by exchange. Pure but for the locks: no files, no waiting.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/app_release.h"

namespace velto::app::updater {

using core::update::AppRelease;

// A downloaded, signature-checked installer: the file it was written to.
struct ReadyUpdate {
    AppRelease release;
    std::filesystem::path installer;
};

enum class UpdateOffer : std::uint8_t { None = 0, Available = 1, Working = 2, DownloadFailed = 3, Ready = 4 };
enum class UpdateState : std::uint8_t { None = 0, Ready = 1, Failed = 2, Blocked = 3 };
// "none", "ready", "failed", "blocked".
std::string_view state_text(UpdateState state);

// A text behind its own lock, set and then taken once.
class TakenOnce {
public:
    void set(std::string text);
    std::optional<std::string> take();

private:
    std::mutex lock_;
    std::optional<std::string> text_;
};

class UpdaterState {
public:
    void set_available(std::optional<AppRelease> release, std::optional<AppRelease>* previous = nullptr);
    std::optional<AppRelease> available() const;
    std::optional<std::string> available_version() const;

    // Stores the download; gives back what was kept before, for its file to go.
    std::optional<ReadyUpdate> keep_ready_update(ReadyUpdate ready);
    // The kept download when it is of this version (byte comparison of the version texts); otherwise nothing, and the
    // slot stays as it is.
    std::optional<ReadyUpdate> take_ready_update(std::string_view version);
    // Takes the kept download of any version.
    std::optional<ReadyUpdate> take_any_ready_update();
    // Empties the slot unless a version is given and the kept download has it; gives back what it
    // dropped, for its file to go.
    std::optional<ReadyUpdate> drop_ready_unless(std::optional<std::string_view> version);

    UpdateOffer offer() const;

    std::atomic<bool> update_busy{false};
    std::atomic<bool> step_downloading{false};
    std::atomic<bool> last_download_failed{false};
    std::atomic<bool> offer_download_page{false};
    // A check the person asked for in the tray runs.
    std::atomic<bool> tray_check_running{false};
    // The download-and-install the person asked for runs (it holds `update_busy`).
    std::atomic<bool> person_update_running{false};
    // An install step runs: a dictation take, a voice edit and paste-last refuse meanwhile.
    std::atomic<bool> update_installing{false};
    // The version a start found the last install went through to; taken by the first home answer.
    TakenOnce now_runs_version;

private:
    mutable std::mutex available_lock_;
    std::optional<AppRelease> available_;
    mutable std::mutex ready_lock_;
    std::optional<ReadyUpdate> ready_;
};

// What the rest of the program does now, as the update rules read it.
struct WorkFacts {
    std::optional<std::string> running_meeting;
    bool recorder_recording = false;
    // The recorder's take clock exists and has ended or waits for its first take.
    bool recorder_take_waiting = false;
    int dictations_starting = 0;
    // The take lock could not be taken at once.
    bool take_lock_held = false;
    int voice_edits_in_flight = 0;
    bool voice_edit_running = false;
    // The voice-edit shortcut's phase (1 and 3: under way).
    int voice_edit_key_phase = 0;
    bool kept_take_is_mine = false;
    // A stopped meeting is held only in memory.
    bool any_saving = false;
};

// Dictation or voice edit is under way.
bool busy(const WorkFacts& facts);
// An update may not be fetched and installed now.
bool blocked(const WorkFacts& facts);
// The first reason an install may not run now, as a text key.
std::optional<std::string_view> install_blocker(const WorkFacts& facts);

// The state the tray and the home page show, from the offer, the retry mark and `blocked`.
UpdateState update_state(const UpdaterState& state, bool is_blocked);

// The answer of `update_state_from_home`: {"state", "version", "updated"?}, in that order; takes
// the running-version note of the first answer after an install.
// What the web app's home is told: the state, the available version, and once, after an update
// went through, the version velto now runs.
struct HomeUpdateState {
    UpdateState state = UpdateState::None;
    std::optional<std::string> version;
    std::optional<std::string> updated;
    std::string json() const;  // {"state", "version" (null when none), "updated" (only when set)}
};
HomeUpdateState state_for_home(UpdaterState& state, bool is_blocked);

// What the pending-install note says at the next start.
struct NoteOutcome {
    enum class Kind { Nothing, Updated, NotThrough };
    Kind kind = Kind::Nothing;
    std::string version;  // Updated: the running version
    friend bool operator==(const NoteOutcome&, const NoteOutcome&) = default;
};
NoteOutcome note_outcome(const std::optional<std::string>& note, std::string_view running_version);

// The note's text: the running version and the update's, each ended by a line feed.
std::string note_text(std::string_view running_version, std::string_view update_version);
inline constexpr std::string_view kNoteName = "update-pending.txt";

}  // namespace velto::app::updater
