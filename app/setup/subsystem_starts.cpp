#include "app/setup/subsystem_starts.h"

#include <mutex>
#include <optional>
#include <utility>

#include "app/calendar/calendar_prompts.h"
#include "app/calendar/meeting_shortcut.h"
#include "app/call_offer/call_offer.h"
#include "app/commands/command_sides.h"
#include "app/config/app_context.h"
#include "app/idle_bar/idle_bar.h"
#include "app/meeting/account_change.h"
#include "app/meeting/finishing_ops.h"
#include "app/meeting/upload_pass.h"
#include "app/notify/notes_watch.h"
#include "app/setup/callbacks.h"
#include "app/setup/meeting_setup.h"
#include "app/signin/app_ui.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/take_note/take_note.h"
#include "app/tray/tray_recent.h"
#include "app/ui/indicator.h"
#include "app/ui/pill.h"
#include "app/usage/usage.h"
#include "app/windows/interface_opener.h"

namespace velto::app::setup {
namespace {

std::mutex& reconnect_mutex() {
    static std::mutex mu;
    return mu;
}

RecorderReconnect& current_reconnect() {
    static auto* reconnect = new RecorderReconnect();
    return *reconnect;
}

}  // namespace

void start_usage_events(platform::App& app) {
    auto s = state::subsystems();
    s.usage = usage::events_subsystem();
    state::set_subsystems(std::move(s));
    usage::start(app, {.version = VELTO_VERSION});
}

std::expected<void, std::string> create_indicator_window(platform::App& app) {
    auto hooks = ui::indicator_hooks();
    // The idle bar steps aside while the pill is on screen.
    hooks.shown = [](platform::App& a, const std::string& json) { idle_bar_phase(a, json); };
    ui::set_indicator_hooks(std::move(hooks));
    return ui::create_indicator(app);
}

void create_idle_bar_window(platform::App& app) {
    auto hooks = idle_bar::idle_bar_hooks();
    hooks.request_meeting_start = [](platform::App& a) { spawn_meeting_start(a); };
    // The meeting shortcut in force is the one the meeting shortcut's slot holds.
    hooks.meeting_keys = [] {
        const auto in_place = calendar::meeting_shortcut_in_place();
        return in_place ? std::optional(static_cast<core::shortcuts::KeyPreset>(*in_place)) : std::nullopt;
    };
    idle_bar::set_idle_bar_hooks(std::move(hooks));
    idle_bar::create(app);
}

void start_meeting_uploads(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    // The finishes and passes tell the person through the meeting road's interface side; a
    // recording too short to be a meeting trashes the note made for it.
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
    // A sign-in brings the same pass: what waited while nobody was signed in goes up with it, not
    // at the next five-minute pass.
    signin::set_signed_in_uploader([](platform::App& shell) {
        const auto signed_in = shell.state().try_get<state::AppState>();
        if (!signed_in) return;
        meeting::reopen_cant_open(make_meeting_starter(shell, signed_in));
        meeting::finishing_ops()->upload_pending(*signed_in, meeting::PassOrigin::Background, nullptr);
    });
    meeting::start_pending_task(state);
}

void start_meeting_tasks(platform::App& app) {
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

// The interface opener decides between the local screens and the web window; a web application
// that does not answer brings up the home page with the offline banner instead.
void open_interface_at_start(platform::App& app) { windows::open_interface(app, std::nullopt); }

void set_recorder_reconnect(RecorderReconnect reconnect) {
    std::lock_guard lk(reconnect_mutex());
    current_reconnect() = std::move(reconnect);
}

void reconnect_recorder_at_start(platform::App& app) {
    RecorderReconnect reconnect;
    {
        std::lock_guard lk(reconnect_mutex());
        reconnect = current_reconnect();
    }
    if (reconnect) reconnect(app);
}

}  // namespace velto::app::setup
