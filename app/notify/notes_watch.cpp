/*
 * Follows each recording until its notes are ready, failed or gone, and alerts its owner.
 * watch_note writes a list entry, and start_watch claims the recording's id in one process-wide
 * set and schedules a WatchTask; resume_note_watches starts tasks again from the stored list. From
 * there run_pass and after_wait alternate: a pass asks the service and returns the next wait, and
 * an empty wait gives the id back. A pass ends the watch when its entry or its owner's sign-in is
 * gone, so the list decides whether a task goes on.
 */
#include "app/notify/notes_watch.h"

#include <mutex>
#include <set>
#include <variant>

#include "app/notify/toasts.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/ui_language.h"
#include "app/windows/interface_opener.h"
#include "core/base/log.h"
#include "core/service/recording_jobs.h"
#include "core/store/notes_watch.h"

namespace velto::app::notify {
namespace {

using std::chrono::seconds;

// Shared by the tasks and the functions below, under mu. An id in ids means that the recording has
// a task, waiting or in a pass. The clock is borrowed and must outlive the waits that use it.
struct Watching {
    std::mutex mu;
    std::set<std::string> ids;
    core::base::Clock* clock = nullptr;
    std::function<void(platform::App&, const std::string&)> opener;
};
Watching& watching() {
    // Never deleted, so a task still on a pool thread while the process exits does not meet a
    // destroyed mutex.
    static auto* w = new Watching();
    return *w;
}

core::base::Clock* test_clock() {
    std::lock_guard lk(watching().mu);
    return watching().clock;
}
core::base::Clock& watch_clock() {
    auto* clock = test_clock();
    return clock ? *clock : state::command_runtime().clock();
}

std::uint64_t now_ms() {
    const auto since = watch_clock().system_now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system time before the epoch gives a negative count, which the cast alone would turn into
    // a huge time.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The signed-in person's id; nobody while a sign-out runs.
std::optional<std::string> signed_in_id(const state::AppState& state) {
    if (!state.session || state.sign_out_running.load()) return std::nullopt;
    const auto user = state.session->signed_in_user();
    return user ? std::optional<std::string>(user->id) : std::nullopt;
}

core::store::NotesWatch list_of(const state::AppState& state) { return core::store::NotesWatch::in(state.data_folder); }

// One recording's watch task: the values it was started with and its own client.
class WatchTask {
public:
    // Members are initialised in the order of their declaration, so state_ is set before client_
    // and list_ read through it. The state's api must not be null; start_watch checks that.
    WatchTask(std::shared_ptr<state::LiveApp> app, std::shared_ptr<state::AppState> state, std::string owner,
              std::string recording_id, std::string title, std::optional<std::string> workspace_id)
        : app_(std::move(app)),
          state_(std::move(state)),
          owner_(std::move(owner)),
          recording_id_(std::move(recording_id)),
          title_(std::move(title)),
          client_(state_->api->with_workspace_opt(std::move(workspace_id))),
          list_(list_of(*state_)) {}

    const std::string& recording_id() const { return recording_id_; }

    // One pass; the wait before the next, or none when the watch ends.
    std::optional<seconds> pass() {
        // Read first, since a missing entry is how a sign-out stops the task; its held_told flag
        // also sets the pace of this pass.
        const auto entry = listed();
        if (!entry) return std::nullopt;
        // An empty optional is unequal to any string, so both nobody and another person end the
        // watch here. The entry stays listed, and resume_note_watches can take it up once the
        // owner is back.
        if (signed_in_id(*state_) != owner_) {
            core::base::log_info(kNotifyLogTarget, "notes watch for {}: its owner is no longer signed in; stopped",
                                 recording_id_);
            return std::nullopt;
        }
        const auto token = state_->session->token_for_user(owner_);
        if (!token) return std::nullopt;
        const auto jobs = client_.recording_jobs(*token, recording_id_);
        // The owner may sign out, or the entry may go, while the request is out; without this
        // second look the answer could alert a person who has left.
        if (!still_watched()) return std::nullopt;
        const auto outcome = poll_outcome(jobs);
        switch (outcome) {
            case PollOutcome::Ready:
            case PollOutcome::Failed:
                show_note_alert(*app_, outcome == PollOutcome::Ready ? NoteAlert::ready() : NoteAlert::failed(), owner_,
                                recording_id_, title_);
                // With the entry gone, a resume after a restart finds nothing to watch and gives
                // no second alert.
                list_.remove(recording_id_);
                return std::nullopt;
            // An entry with held_told set waits 600 seconds, one without it 20.
            case PollOutcome::Wait: return entry->held_told ? kWatchHeldPace : kWatchPace;
            case PollOutcome::Gone:
                core::base::log_info(kNotifyLogTarget, "notes watch for {}: the note is gone or locked; stopped",
                                     recording_id_);
                list_.remove(recording_id_);
                return std::nullopt;
            case PollOutcome::Stored: break;
        }
        // The owner knows of the hold already, so the second request is skipped and the task only
        // looks now and then for a final outcome.
        if (entry->held_told) return kWatchHeldPace;
        const auto held = client_.recording_held(*token, recording_id_);
        if (!still_watched()) return std::nullopt;
        const auto key = hold_key(held);
        // Without a key there is no held-back alert to give, and dropping the entry keeps a later
        // resume from starting this watch again.
        if (!key) {
            core::base::log_info(kNotifyLogTarget, "notes watch for {}: the note is locked (Free history); stopped",
                                 recording_id_);
            list_.remove(recording_id_);
            return std::nullopt;
        }
        show_note_alert(*app_, NoteAlert::held_back(*key), owner_, recording_id_, title_);
        // Kept with the entry rather than in the task, so that a resumed watch does not tell the
        // owner again. It is set even when notifications are off and nothing was shown.
        list_.set_held_told(recording_id_);
        return kWatchHeldPace;
    }

private:
    // The owner's entry of the recording, read afresh.
    std::optional<core::store::Watched> listed() const {
        for (auto& w : list_.list_for(owner_, now_ms()))
            if (w.recording_id == recording_id_) return std::move(w);
        return std::nullopt;
    }
    bool still_watched() const { return signed_in_id(*state_) == owner_ && listed().has_value(); }

    std::shared_ptr<state::LiveApp> app_;
    std::shared_ptr<state::AppState> state_;
    std::string owner_;
    std::string recording_id_;
    std::string title_;
    // Bound to the workspace when the task is made; the token is fetched anew in each pass.
    core::service::ApiClient client_;
    core::store::NotesWatch list_;
};

// Has to run on every way out of the pass loop, or start_watch would go on refusing the recording.
void leave_watching(const std::string& recording_id) {
    std::lock_guard lk(watching().mu);
    watching().ids.erase(recording_id);
}

void run_pass(const std::shared_ptr<WatchTask>& task);

// The wait before the next pass: a timer of the run time, or the test clock's sleep.
void after_wait(const std::shared_ptr<WatchTask>& task, seconds wait) {
    auto& runtime = state::command_runtime();
    // The test clock's sleep holds a pool thread for the whole wait; the timer below needs one
    // only for the pass.
    if (auto* clock = test_clock()) {
        (void)runtime.spawn_blocking([task, wait, clock] {
            clock->sleep_for(wait);
            run_pass(task);
        });
        return;
    }
    // The timer's callback only hands the pass on to the blocking pool, because a pass waits for
    // service calls.
    runtime.after(wait, [task] { (void)state::command_runtime().spawn_blocking([task] { run_pass(task); }); });
}

// A pass schedules its successor only after it has ended, so two passes of one task never overlap.
// The shared pointer passed along keeps the task alive between them.
void run_pass(const std::shared_ptr<WatchTask>& task) {
    std::optional<seconds> next;
    try {
        next = task->pass();
    } catch (...) {
        leave_watching(task->recording_id());
        throw;
    }
    if (next)
        after_wait(task, *next);
    else
        leave_watching(task->recording_id());
}

// Copies the settings under their lock and works out the language after letting it go.
std::string text_language_for(const state::AppState& state, const std::string& owner) {
    core::settings::Settings settings;
    {
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }
    return ui::text_language(settings, owner);
}

}  // namespace

bool notifications_on(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->settings) return false;
    std::lock_guard lk(state->settings->lock);
    return state->settings->record.notificationsOn;
}

void watch_note(platform::App& app, const std::string& owner, const std::string& recording_id, const std::string& title,
                const std::optional<std::string>& workspace_id) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || signed_in_id(*state) != owner) {
        core::base::log_info(kNotifyLogTarget, "notes watch for {}: its owner is not signed in; no alert is kept",
                             recording_id);
        return;
    }
    const auto now = now_ms();
    // The entry is written before the task starts, as a pass without an entry ends the watch. The
    // last value says that no held-back alert has been given yet.
    list_of(*state).add({owner, recording_id, title, now, workspace_id, false}, now);
    start_watch(app, owner, recording_id, title, workspace_id);
}

void resume_note_watches(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    const auto person = signed_in_id(*state);
    if (!person) return;
    // Recordings whose task still runs are passed over by start_watch, so a repeated call starts
    // nothing twice.
    for (const auto& w : list_of(*state).list_for(*person, now_ms()))
        start_watch(app, w.owner, w.recording_id, w.title, w.workspace_id);
}

void clear_at_sign_out(platform::App& app, const std::optional<std::string>& owner) {
    if (!owner) return;
    if (const auto state = app.state().try_get<state::AppState>()) list_of(*state).remove_for_owner(*owner);
    // Identity and group are formed as in show_protocol_toast, from no given identity and the
    // owner's id; otherwise the owner's notices would not be matched.
    const auto removed = platform::remove_toast_group(toast_identity(std::nullopt), platform::group_for(*owner));
    if (!removed) core::base::log_warn(kNotifyLogTarget, "notifications not cleared at sign-out: {}", removed.error());
}

void start_watch(platform::App& app, const std::string& owner, const std::string& recording_id,
                 const std::string& title, const std::optional<std::string>& workspace_id) {
    auto state = app.state().try_get<state::AppState>();
    if (!state || !state->api) return;
    {
        std::lock_guard lk(watching().mu);
        // The insert tests and claims the id in one step under the lock, so of two callers at once
        // only one starts a task.
        if (!watching().ids.insert(recording_id).second) return;
    }
    auto task = std::make_shared<WatchTask>(state::LiveApp::of(app), std::move(state), owner, recording_id, title,
                                            workspace_id);
    after_wait(task, kWatchFirstWait);
}

void show_note_alert(platform::App& app, const NoteAlert& alert, const std::string& owner,
                     std::string_view recording_id, std::string_view title) {
    // Read when the alert is due rather than when the watch began, so a switch changed in between
    // counts.
    if (!notifications_on(app)) {
        core::base::log_info(kNotifyLogTarget, "note alert not shown: notifications are off on this PC");
        return;
    }
    const auto state = app.state().try_get<state::AppState>();
    const std::string language = state ? text_language_for(*state, owner) : std::string("en");
    auto words = note_alert_words(alert, recording_id, title, language);
    if (const auto* toast = std::get_if<NoteToast>(&words)) {
        const auto shown = show_protocol_toast(std::nullopt, owner, "velto", toast->body, toast->button, toast->link);
        if (shown) return;
        core::base::log_warn(kNotifyLogTarget, "note alert with a button not shown: {}", shown.error());
        words = plain_note_alert(alert, language);
    }
    // Here words holds the plain form, either from the start or put in after the failed toast;
    // std::get would throw on a NoteToast.
    auto& plain = std::get<NotePlain>(words);
    app.notify(std::move(plain.title), std::move(plain.body));
}

void open_note(platform::App& app, const std::string& id) {
    if (!app.state().try_get<state::AppState>()) return state::subsystems().tray->open_app_window(app);
    std::function<void(platform::App&, const std::string&)> opener;
    {
        // Copied out so that the opener runs without the lock and may itself call functions that
        // take it.
        std::lock_guard lk(watching().mu);
        opener = watching().opener;
    }
    const std::string path = "/recordings/" + id;
    if (opener) return opener(app, path);
    windows::open_interface(app, path);
}

void set_note_opener(std::function<void(platform::App&, const std::string& path)> opener) {
    std::lock_guard lk(watching().mu);
    watching().opener = std::move(opener);
}

std::size_t watching_count() {
    std::lock_guard lk(watching().mu);
    return watching().ids.size();
}

// Waits already begun keep the clock they started with; the next wait picks up the new one.
void set_watch_clock(core::base::Clock* clock) {
    std::lock_guard lk(watching().mu);
    watching().clock = clock;
}

}  // namespace velto::app::notify
