#pragma once
// The meeting commands of the home page (start, stop, pause, resume, delete what waits), the five
// commands of the web application's own home, and the routines every other meeting start goes
// through: the tray's item, the idle bar, the meeting shortcut and the web app all end in
// `request_meeting_start`, which asks the service for the recording notice first and brings up the
// home page's question where a workspace wants it. The reports of a start to the service, the one
// background waiter for a start that is still opening, and the checks of workspace ids live here too.
//
// The command bodies block their task: a start waits for the meeting recording (the service checks
// and the devices), a second start polls the meeting slot every 200 ms for at most 20 s, a confirm
// waits in the background for at most 60 s. Locks are taken only for copies (the meeting slot, the
// session, the press guards) and never held across a wait. The web app's commands run on the main
// thread and hand every slow step to a task or to the main thread's queue.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meeting/start.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

inline constexpr auto kSecondStartWait = std::chrono::seconds(20);
inline constexpr auto kConfirmWait = std::chrono::seconds(60);
inline constexpr auto kStartPoll = std::chrono::milliseconds(200);
inline constexpr auto kPressGap = std::chrono::seconds(2);
inline constexpr std::uint64_t kRestartPressGapMs = 10'000;

// What the commands use of the meeting recording. The set-up installs the one of the meeting road;
// until then every start is refused as failed and every other call only logs.
class MeetingRoad {
public:
    virtual ~MeetingRoad() = default;
    // The guarded start with the click's language; it logs, shows and counts its own refusals.
    virtual std::expected<meeting::StartedMeeting, meeting::MeetingStartError> start(
        platform::App& app, std::optional<std::string> click_language);
    // Takes the running meeting out and saves it; returns when the save has ended.
    virtual void stop_and_save(platform::App& app);
    virtual void pause(platform::App& app);
    // A resume the person asked for (refused once while Windows blocks the microphone).
    virtual void resume(platform::App& app);
    // Deletes the signed-in person's meetings that wait on this PC (blocking).
    virtual void delete_waiting(platform::App& app);
    // The time of the waits, and the run time of the background reports and waiters.
    virtual core::base::Clock& clock();
    virtual core::base::Runtime& runtime();
};
std::shared_ptr<MeetingRoad> meeting_road();
void set_meeting_road(std::shared_ptr<MeetingRoad> road);

// What the web app's home reaches in the updater and the recorder; the set-up step installs the
// updater's, and the recorder's hook stays empty until the recorder comes.
struct WebHomeHooks {
    // The update offer: 0 none, 1 offered, 2 downloading, 3 offered with the download flag,
    // 4 offered and downloaded.
    std::function<int()> update_offer_state;
    // The last installation of an update did not go through.
    std::function<bool()> update_install_failed;
    // Updates wait now (a meeting records, the recorder records, or another hold).
    std::function<bool(platform::App&)> updates_must_wait;
    // Downloads the offered update and installs it with a restart (a task of its own).
    std::function<void(platform::App&)> download_and_install;
    // The recorder's hook: opens the Your velto layer in the calling window (a task) and clears
    // `layer_opening()` at its end. None until the recorder comes: the command answers
    // "not yet available".
    std::function<void(platform::App&, std::string window, std::string webview)> open_your_velto;
};
WebHomeHooks web_home_hooks();
void set_web_home_hooks(WebHomeHooks hooks);
// The Your velto layer is being opened.
std::atomic<bool>& layer_opening();

// The recording-notice question as the page sends it back with a start.
struct MeetingQuestionView {
    bool ask = false;
    bool required = false;
    bool known = false;
    std::vector<std::optional<std::string>> acknowledge_in;  // none: the person's own space
};
// From an object (missing keys take their defaults) or an array of at most four values in the
// order of the keys; the failure is the reader's reason.
std::expected<MeetingQuestionView, std::string> read_meeting_question(const platform::Json& value);

// The report targets of a list of workspace ids: the same list, the personal space alone for an
// empty list, none when one id is not 1 to 128 ASCII letters, digits, '-' and '_'.
std::optional<std::vector<std::optional<std::string>>> checked_workspace_ids(
    const std::vector<std::optional<std::string>>& ids);

// The person who pressed start: their id and the token the session keeps for them.
struct PressedBy {
    std::string id;
    std::string token;
};
std::optional<PressedBy> signed_in_with_token(state::AppState& state);
inline std::optional<PressedBy> person_before_start(state::AppState& state) { return signed_in_with_token(state); }
// The person signed in now is the snapshot's (a snapshot of nobody never is).
bool same_person_signed_in(state::AppState& state, const std::optional<PressedBy>& snapshot);
bool is_signed_in_person(state::AppState& state, const std::optional<std::string>& id);

// Reports the start to the service in the workspace (none: the person's own space) as a task,
// only when the person who pressed owns the meeting; returns at once.
void report_meeting_start(state::AppState& state, const std::optional<PressedBy>& pressed,
                          const meeting::StartedMeeting& started, const std::optional<std::string>& workspace,
                          bool acknowledged);

// What a confirm reports once its start records.
struct ConfirmDetails {
    std::optional<PressedBy> person;
    bool acknowledged = false;
};
// Starts the one waiter that reports the start per workspace once it records (60 s at most); a
// second one while it waits is dropped with a log line.
void confirm_start_once(platform::App& app, ConfirmDetails details, std::vector<std::optional<std::string>> workspaces);
// The second start's hand-over to the background waiter (the same waiter).
void wait_to_report_start(platform::App& app, const std::optional<PressedBy>& snapshot,
                          std::vector<std::optional<std::string>> targets, bool confirmed);
// The confirm task itself (blocking); clears the waiting flag when it ends.
void confirm_start_task(platform::App& app, ConfirmDetails details, std::vector<std::optional<std::string>> workspaces);

// A meeting asked for from the tray, the idle bar, the shortcut or the web app: refused with the
// notification "meeting.finishRunningFirst" while the recorder records, else the start task.
void request_meeting_start(platform::App& app);
// The notice question or the start, its report and what the person is shown (blocking).
void meeting_start_task(platform::App& app, std::string text_language);

// The home page's commands.
std::expected<void, std::string> start_meeting(platform::App& app, const std::shared_ptr<state::AppState>& state,
                                               bool confirmed, const MeetingQuestionView& question);
void stop_meeting(platform::App& app, state::AppState& state);
void pause_meeting(platform::App& app, state::AppState& state);
void resume_meeting(platform::App& app, state::AppState& state);
std::expected<void, std::string> delete_waiting_meetings(platform::App& app);

// The web app's home.
struct RecordingState {
    std::string state = "none";  // "recording", "paused" or "none"
    std::uint64_t seconds = 0;
    bool velto = false;
    bool connect_velto = false;
    bool velto_paused = false;
};
RecordingState recording_state(state::AppState& state);
platform::Json recording_state_json(const RecordingState& s);

// One press per 2 s, counted from the last accepted press; a clock that went back is too soon.
class PressGuard {
public:
    bool accept(core::base::Clock::steady_time now);
    void reset();

private:
    std::mutex mu_;
    std::optional<core::base::Clock::steady_time> last_;
};
// The restart press: one per 10 s of process time, by compare-and-swap (0: none accepted).
bool accept_restart_press(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms);

// The six commands; each fails with "refused" unless the web app's own page calls.
std::expected<platform::Json, std::string> recording_state_from_home(platform::App& app,
                                                                     const platform::InvokeRequest& call);
std::expected<void, std::string> start_recording_from_home(platform::App& app, const platform::InvokeRequest& call);
std::expected<void, std::string> open_meetings_from_settings(platform::App& app, const platform::InvokeRequest& call);
std::expected<void, std::string> open_dictation_from_settings(platform::App& app, const platform::InvokeRequest& call);
std::expected<void, std::string> open_your_velto_from_settings(platform::App& app, const platform::InvokeRequest& call);
std::expected<void, std::string> restart_to_update_from_home(platform::App& app, const platform::InvokeRequest& call);

namespace detail {
// Forgets the press guards, the waiter and the restart press (tests).
void reset_meeting_commands();
// A confirm waits for its start now.
bool confirm_waiting();
}  // namespace detail

}  // namespace velto::app::commands
