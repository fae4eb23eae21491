#include "app/setup/start_parts.h"

#include <mutex>

#include "app/calendar/calendar_prompts.h"
#include "app/calendar/meeting_shortcut.h"
#include "app/call_offer/call_offer.h"
#include "app/commands/command_sides.h"
#include "app/config/app_context.h"
#include "app/idle_bar/idle_bar.h"
#include "app/local_web/notes_sync.h"
#include "app/local_web/screens_start.h"
#include "app/local_web/screens_window.h"
#include "app/meeting/account_change.h"
#include "app/meeting/finishing_ops.h"
#include "app/meeting/upload_pass.h"
#include "app/notify/notes_watch.h"
#include "app/setup/account_gone_setup.h"
#include "app/setup/callbacks.h"
#include "app/setup/meeting_setup.h"
#include "app/setup/updater_setup.h"
#include "app/signin/account_preferences.h"
#include "app/state/app_state.h"
#include "app/state/neighbours.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/take_note/take_note.h"
#include "app/tray/tray_recent.h"
#include "app/ui/indicator.h"
#include "app/ui/pill.h"
#include "app/ui/web_profile.h"
#include "app/updater/update_start.h"
#include "app/usage/usage.h"

namespace velto::app::setup {
namespace {

std::mutex& parts_mutex() {
    static std::mutex mu;
    return mu;
}

std::shared_ptr<StartParts>& current_parts() {
    static auto* parts = new std::shared_ptr<StartParts>(std::make_shared<StartParts>());
    return *parts;
}

}  // namespace

void StartParts::second_factor_owed(platform::App& app, SecondFactor owed) {
    note_second_factor(app, owed == SecondFactor::Setup);
}
void StartParts::register_screens_index(platform::App& app, const std::filesystem::path& data_folder,
                                        const std::string& public_key) {
    app.state().manage(local_web::load_screens_index(data_folder, public_key));
}
void StartParts::start_account_gone(platform::App& app) {
    if (auto state = app.state().try_get<state::AppState>()) setup::start_account_gone(app, std::move(state));
}
void StartParts::start_usage(platform::App& app) {
    // Every caller of the usage neighbour reaches the usage module from here on.
    auto n = state::neighbours();
    n.usage = usage::neighbour();
    state::set_neighbours(std::move(n));
    usage::start(app, {.version = VELTO_VERSION});
}
bool StartParts::remove_web_profile(const std::filesystem::path& folder) { return ui::remove_web_profile(folder); }
std::expected<void, std::string> StartParts::create_indicator(platform::App& app) {
    // Every state the pill shows reaches the idle bar, which steps aside while one is on screen.
    auto hooks = ui::indicator_hooks();
    hooks.shown = [](platform::App& a, const std::string& json) { idle_bar_phase(a, json); };
    ui::set_indicator_hooks(std::move(hooks));
    return ui::create_indicator(app);
}
void StartParts::create_idle_bar(platform::App& app) {
    // The bar's Record and Quick note start a meeting as the tray's item does.
    auto hooks = idle_bar::idle_bar_hooks();
    hooks.request_meeting_start = [](platform::App& a) { spawn_meeting_start(a); };
    // The bar names the meeting shortcut in force: the one the meeting shortcut's slot holds.
    hooks.meeting_keys = [] {
        const auto in_place = calendar::meeting_shortcut_in_place();
        return in_place ? std::optional(static_cast<core::shortcuts::KeyPreset>(*in_place)) : std::nullopt;
    };
    idle_bar::set_idle_bar_hooks(std::move(hooks));
    idle_bar::create(app);
}
void StartParts::start_updates(platform::App& app, const config::AppContext& context) { make_updater(app, context); }
void StartParts::start_preferences_refresh(platform::App& app) {
    if (auto state = app.state().try_get<state::AppState>()) signin::start_preferences_refresh(app, std::move(state));
}
bool StartParts::local_screens_wanted(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    return state && local_web::local_screens_wanted(*state);
}
void StartParts::start_local_screens(platform::App& app) { local_web::start_notes_sync(app); }
void StartParts::start_updater(platform::App& app, const config::AppContext& context) {
    updater::start_update_loops(app, context);
}
void StartParts::start_pending_uploads(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    // The finishes and passes of this build tell the person through the meeting road's interface
    // side; a recording too short to be a meeting trashes the note made for it.
    const auto starter = make_meeting_starter(app, state);
    meeting::FinishContext cx{state.get(), starter.live, starter.clock, starter.sealer, {}};
    cx.take = starter.ui;
    cx.runtime = starter.runtime;
    cx.hooks.open_take_note = [live = state::LiveApp::of(app)](const std::string& id) {
        take_note::trash_if_waiting(*live, id);
    };
    // A recording that reached the account enters the notes watch of its owner.
    cx.hooks.watch_note = [live = state::LiveApp::of(app)](const core::meeting::PendingMeeting& meeting,
                                                           const std::string& recording_id) {
        if (meeting.owner_sub)
            notify::watch_note(*live, *meeting.owner_sub, recording_id, meeting.title, meeting.workspace_id);
    };
    meeting::set_finishing_ops(std::make_shared<meeting::UploadOps>(std::move(cx)));
    // The first pass after the start (it repairs what the last run left unfinished first), then the
    // pending-meetings task.
    auto& runtime = state::command_runtime();
    (void)runtime.spawn_blocking([state, starter] {
        // Recordings that did not open under another sign-in may open now.
        meeting::reopen_cant_open(starter);
        meeting::finishing_ops()->upload_pending(*state, meeting::PassOrigin::Background, nullptr);
    });
    (void)runtime.spawn_blocking(
        [state, &runtime] { meeting::pending_loop(*state, runtime.clock(), runtime.ending()); });
}
void StartParts::start_meeting_tasks(platform::App& app) {
    // The tray's recent notes, fetched once a minute for the person signed in.
    tray::tray_recent::start(app);
    // The notes watch goes on for the person signed in at start.
    notify::resume_note_watches(app);
    // Offers to take notes when a call starts; offer links are answered from here on.
    call_offer::start(app);
    // The calendar's coming-up meetings and reminders, offered through the call offer's notice; busy
    // while the recorder records too.
    calendar::start(
        app, {.recorder_recording = [] { return commands::command_sides()->recorder_recording(); },
              .offer = [](platform::App& a, const std::string& first,
                          const std::string& second) { return call_offer::offer_for_calendar(a, first, second); }});
}
// The recorder's hook: its reconnect at start comes with the recorder.
void StartParts::reconnect_recorder(platform::App&) {}
void StartParts::apply_shortcuts(platform::App& app, const core::settings::Settings& settings) {
    calendar::set_meeting_shortcut(app, settings);
}
void StartParts::open_screens_at_start(platform::App& app) {
    if (local_screens_wanted(app)) return local_web::open_screens_window(app, std::nullopt);
    // FIXME: the signed-in web window at start comes with the web window's own start; the home until then.
    state::neighbours().tray->open_app_window(app);
}

std::shared_ptr<StartParts> start_parts() {
    std::lock_guard lk(parts_mutex());
    return current_parts();
}

void set_start_parts(std::shared_ptr<StartParts> parts) {
    std::lock_guard lk(parts_mutex());
    current_parts() = std::move(parts);
}

}  // namespace velto::app::setup
