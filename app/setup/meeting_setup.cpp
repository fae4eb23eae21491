#include "app/setup/meeting_setup.h"

#include <fmt/format.h>

#include <mutex>

#include "app/commands/meeting_commands.h"
#include "app/dictation/take_processing.h"
#include "app/meeting/account_change.h"
#include "app/meeting/control.h"
#include "app/meeting/delete_waiting.h"
#include "app/meeting/folder_steps.h"
#include "app/meeting/pause.h"
#include "app/meeting/saving.h"
#include "app/meeting/still_recording.h"
#include "app/meeting/stop.h"
#include "app/meeting/supervisor.h"
#include "app/meeting/totp_notice.h"
#include "app/setup/take_shell_ui.h"
#include "app/signin/account_change_hook.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/take_note/take_note.h"
#include "app/totals/totals.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_rules.h"
#include "app/usage/usage.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"
#include "core/meeting/lists.h"
#include "platform/disk_space.h"
#include "platform/power.h"
#include "platform/process.h"
#include "platform/session_state.h"
#include "platform/sleep_counters.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::setup {
namespace {

using Phase = ui::IndicatorState::Phase;

// What a running meeting shows and tells, on the shell: the indicator pill (each change of phase
// logged), notifications, usage events, the tray and the interface's events.
class ShellMeetingUi final : public meeting::MeetingUi {
public:
    ShellMeetingUi(platform::App& app, std::shared_ptr<state::AppState> state)
        : app_(app), state_(state), indicator_(app_, std::move(state)) {}

    void show_indicator(ui::IndicatorState shown) override {
        auto line = describe(shown);
        indicator_.show(std::move(shown), std::move(line));
    }
    // The meeting's standing state gives way to a take's pill and to every passing state (a
    // dictation's error, a warning or notice of the meeting) for that state's full time; it comes
    // back when the passing state ends.
    void show_meeting_state(ui::IndicatorState shown) override {
        if (dictating()) return;
        auto line = describe(shown);
        indicator_.show_meeting(std::move(shown), std::move(line));
    }
    void show_warning(std::string_view key) override {
        indicator_.show({.phase = Phase::Warning, .message = text(key)}, fmt::format("warning {}", key));
    }
    void show_notice(std::string_view key) override {
        indicator_.show({.phase = Phase::Notice, .message = text(key)}, fmt::format("notice {}", key));
    }
    void notify_key(std::string_view key) override { app_.notify("velto", text(key)); }
    void notify(std::string body) override { app_.notify("velto", std::move(body)); }
    std::string text(std::string_view key) override { return ui::text_for(*state_, key); }
    void track(std::string_view event, const platform::Json& properties) override {
        usage::track_json(event, properties);
    }
    void refresh_tray() override { state::subsystems().tray->refresh(app_); }
    void rebuild_menu() override { state::subsystems().tray->refresh(app_); }
    void emit(std::string_view event) override { windows::emit_to_all(app_, event); }
    void tell_recordings_changed() override { ui::tell_recordings_changed(app_); }
    // A question for the person: the home page's card (over the web window, else in the home window).
    void show_home() override {
        app_.post([&app = app_] { ui::show_home(app); });
    }
    // The question on the pill and as a notification with its answers.
    void ask_still_recording(const std::string& id) override { meeting::ask_still_recording(*state_, *this, id); }
    bool dictating() override { return dictation::take_lock_busy(); }

private:
    static std::string describe(const ui::IndicatorState& s) {
        switch (s.phase) {
            case Phase::Meeting: return "meeting";
            case Phase::MeetingPaused: return "meeting paused";
            default: return std::string(ui::phase_name(s.phase)) + " " + s.message;
        }
    }

    state::LiveApp app_;  // tasks finish after the shell ends: their calls are dropped then
    std::shared_ptr<state::AppState> state_;
    ui::IndicatorHand indicator_;
};

// The shell's sides, made once and kept to the end of the process: supervisors and late tasks hold
// their addresses.
struct ShellSides {
    std::shared_ptr<dictation::TakeUi>* take = nullptr;
    meeting::MeetingUi* live = nullptr;
};
ShellSides& shell_sides(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    static std::once_flag once;
    static ShellSides sides;
    std::call_once(once, [&] {
        sides.take = new std::shared_ptr<dictation::TakeUi>(make_take_shell_ui(app, state));
        sides.live = new ShellMeetingUi(app, state);
    });
    return sides;
}

}  // namespace

meeting::Starter make_meeting_starter(platform::App& app, std::shared_ptr<state::AppState> state) {
    const auto& sides = shell_sides(app, state);
    meeting::Starter s;
    s.state = state;
    s.ui = sides.take->get();
    s.live = sides.live;
    s.runtime = &state::command_runtime();
    s.mics = speech::capture::process_microphones();
    s.sealer = &platform::user_sealer();
    s.free_bytes = [](const std::filesystem::path& p) { return platform::free_disk_space(p); };
    s.privacy = [] { return platform::microphone_privacy(); };
    s.keep_awake = [](bool on) {
        auto changed = platform::hold_off_sleep(on ? platform::IdleSleep::HeldOff : platform::IdleSleep::Allowed);
        if (changed) return true;
        core::base::log_warn(meeting::kTarget, "meeting: {}", changed.error());
        return false;
    };
    s.utc_offset = [] { return totals::utc_offset_minutes(); };
    s.text_language = [state] { return ui::text_language(*state); };
    s.title_text = [](std::string_view language) -> std::optional<std::string> {
        if (auto t = ui::ui_words_more::text(language, "meeting.titleOn")) return std::string(*t);
        return std::nullopt;
    };
    s.sleep_counters = [] { return platform::sleep_counters(); };
    s.steady_counts_sleep = platform::steady_clock_counts_sleep();
    s.session_disconnected = [] { return platform::session_disconnected(); };
    // A meeting the person started gets its note in the account at once.
    s.open_for_meeting = [live = std::make_shared<state::LiveApp>(app)](const std::string& id, bool clicked) {
        take_note::start(*live, id, clicked);
    };
    s.clear_upload_note = [] { core::meeting::clear_upload_note(); };
    s.tell_update_changed = [live = sides.live] { live->rebuild_menu(); };
    const meeting::Starter stopper = s;
    // Called by the supervisor's own task (a full disk, a refused recording): it waits for the stop
    // and the save, so the meeting is on disk before the supervisor ends.
    s.stop_and_save = [stopper] { meeting::stop_and_save(stopper, std::nullopt); };
    const meeting::Starter base = s;
    s.supervise = [base](meeting::SuperviseStart start) { meeting::supervise(base, std::move(start)); };
    return s;
}

namespace {

// The meetings subsystem: the running meeting as the record shows it, and the saves of the meeting
// road after those of the form it wraps (a test's own, or none).
class ShellMeetings final : public state::Meetings {
public:
    explicit ShellMeetings(std::shared_ptr<state::Meetings> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> running_id(platform::App& app) override {
        auto state = app.state().try_get<state::AppState>();
        return state ? state::running_id(*state) : std::nullopt;
    }
    state::OwnerRelation owner_relation(platform::App& app) override {
        auto state = app.state().try_get<state::AppState>();
        return state ? state::owner_relation(*state) : state::OwnerRelation::NoMeeting;
    }
    void save_running(platform::App& app) override {
        inner_->save_running(app);
        if (auto state = app.state().try_get<state::AppState>())
            (void)meeting::save_running(make_meeting_starter(app, state), true);
    }
    void save_running_blocking(platform::App& app, state::ReportLost report) override {
        inner_->save_running_blocking(app, report);
        if (auto state = app.state().try_get<state::AppState>())
            (void)meeting::save_running_blocking(
                make_meeting_starter(app, state), report == state::ReportLost::Yes,
                platform::is_main_thread() ? meeting::OnMainThread::Yes : meeting::OnMainThread::No);
    }
    void still_recording_clicked(platform::App& app, const std::vector<std::string>& args) override {
        auto state = app.state().try_get<state::AppState>();
        if (!state) return inner_->still_recording_clicked(app, args);
        meeting::still_recording_clicked(make_meeting_starter(app, state), args,
                                         [&app] { state::subsystems().tray->open_app_window(app); });
    }

private:
    std::shared_ptr<state::Meetings> inner_;
};

}  // namespace

namespace {

// The meeting commands' road: the meeting recording of the application's state.
class ShellMeetingRoad final : public commands::MeetingRoad {
public:
    std::expected<meeting::StartedMeeting, meeting::MeetingStartError> start(
        platform::App& app, std::optional<std::string> click_language) override {
        auto state = app.state().try_get<state::AppState>();
        if (!state) return MeetingRoad::start(app, std::move(click_language));
        return meeting::start_guarded(make_meeting_starter(app, state), std::move(click_language), std::nullopt);
    }
    void stop_and_save(platform::App& app) override {
        if (auto state = app.state().try_get<state::AppState>())
            meeting::stop_and_save(make_meeting_starter(app, state), std::nullopt);
    }
    void pause(platform::App& app) override {
        if (auto state = app.state().try_get<state::AppState>()) (void)meeting::pause(make_meeting_starter(app, state));
    }
    void resume(platform::App& app) override {
        if (auto state = app.state().try_get<state::AppState>())
            (void)meeting::resume(make_meeting_starter(app, state), meeting::ByPerson::Yes);
    }
    void delete_waiting(platform::App& app) override {
        if (auto state = app.state().try_get<state::AppState>())
            meeting::delete_waiting(*state, *shell_sides(app, state).live);
    }
};

}  // namespace

void install_meeting_commands() { commands::set_meeting_road(std::make_shared<ShellMeetingRoad>()); }

void install_meeting_saves() {
    auto n = state::subsystems();
    if (std::dynamic_pointer_cast<ShellMeetings>(n.meetings)) return;
    n.meetings = std::make_shared<ShellMeetings>(n.meetings);
    state::set_subsystems(std::move(n));
}

void install_account_changes(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    signin::set_account_change_hook([live = state::LiveApp::of(app), state](state::AppState&,
                                                                            const std::optional<std::string>& left,
                                                                            bool during_sign_out) {
        meeting::after_account_change(make_meeting_starter(*live, state), left, during_sign_out);
    });
}

void spawn_gone_wipe(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    (void)state::command_runtime().spawn_blocking([state] { meeting::wipe_gone_data(*state); });
}

void spawn_meeting_start(platform::App& app) { commands::request_meeting_start(app); }

void note_second_factor(platform::App& app, bool setup_needed) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    meeting::note_totp_owed(state.get(), *shell_sides(app, state).live, setup_needed);
}

bool meeting_recording(state::AppState& state) {
    return state.meeting.with(
        [](const std::shared_ptr<state::RunningMeeting>& slot) { return slot && !slot->clock->paused(); });
}

}  // namespace velto::app::setup
