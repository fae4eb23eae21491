#include "app/commands/meeting_commands.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "app/commands/args.h"
#include "app/commands/command_sides.h"
#include "app/commands/notice.h"
#include "app/local_web/callers.h"
#include "app/meeting/control.h"
#include "app/meeting/figures.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/state/uptime.h"
#include "app/ui/home_signals.h"
#include "app/ui/indicator.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "app/windows/home_marks.h"
#include "core/base/log.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";
constexpr std::string_view kRefused = "refused";
constexpr std::string_view kNotYetAvailable = "not yet available";
constexpr std::string_view kStartFailed = "meeting.startFailed";
constexpr std::string_view kFinishRunningFirst = "meeting.finishRunningFirst";
constexpr std::string_view kLocalScreens = "velto-local";
constexpr std::string_view kWebWindow = "velto";
constexpr std::string_view kYourVelto = "your-velto";

using Kind = meeting::MeetingStartError::Kind;

std::mutex g_road_mu;
std::shared_ptr<MeetingRoad>& road_slot() {
    static std::shared_ptr<MeetingRoad> road = std::make_shared<MeetingRoad>();
    return road;
}

WebHomeHooks null_web_home_hooks() {
    WebHomeHooks h;
    h.update_offer_state = [] { return 0; };
    h.update_install_failed = [] { return false; };
    h.updates_must_wait = [](platform::App& app) {
        return state::subsystems().meetings->running_id(app).has_value() || command_sides()->recorder_recording();
    };
    h.download_and_install = [](platform::App&) {
        core::base::log_info(kTarget, "update: no updater runs; nothing installed");
    };
    return h;
}
std::mutex g_hooks_mu;
WebHomeHooks& hooks_slot() {
    static WebHomeHooks hooks = null_web_home_hooks();
    return hooks;
}

std::atomic<bool> g_confirm_waiting{false};
std::atomic<bool> g_layer_opening{false};
std::atomic<std::uint64_t> g_restart_press{0};
PressGuard g_start_press;
PressGuard g_meetings_press;
PressGuard g_dictation_press;
PressGuard g_your_velto_press;

bool is_second_ask(const meeting::MeetingStartError& e) {
    return e.kind() == Kind::AlreadyRecording || e.kind() == Kind::StartUnderWay;
}

// The running meeting as a report needs it (its id and owner); none when none runs.
std::optional<meeting::StartedMeeting> running_meeting(state::AppState& state) {
    return state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        if (!slot) return std::optional<meeting::StartedMeeting>();
        return std::optional<meeting::StartedMeeting>(
            meeting::StartedMeeting{slot->id, slot->record.owner_sub.value_or(""), slot->record.workspace_id});
    });
}

bool may_act(state::AppState& state) { return meeting::owner_relation(state) == meeting::OwnerRelation::Mine; }

// How a wait for an opening start ended.
enum class WaitOutcome { Found, NothingOpening, TimedOut, PersonLeft };

// Polls every 200 ms until the start records, the start is no longer under way, the person left or
// the time is up.
WaitOutcome wait_for_running(state::AppState& state, const std::optional<PressedBy>& person,
                             std::chrono::milliseconds limit, std::optional<meeting::StartedMeeting>& found) {
    auto& clock = meeting_road()->clock();
    const auto deadline = clock.steady_now() + limit;
    for (;;) {
        if (!same_person_signed_in(state, person)) return WaitOutcome::PersonLeft;
        const bool opening = state.meeting_starts.starting.load();
        found = running_meeting(state);
        if (found) return WaitOutcome::Found;
        if (!opening) return WaitOutcome::NothingOpening;
        if (clock.steady_now() >= deadline) return WaitOutcome::TimedOut;
        clock.sleep_for(kStartPoll);
    }
}

void report_each(state::AppState& state, const std::optional<PressedBy>& pressed,
                 const meeting::StartedMeeting& started, const std::vector<std::optional<std::string>>& targets,
                 bool acknowledged) {
    for (const auto& target : targets) report_meeting_start(state, pressed, started, target, acknowledged);
}

std::string_view start_failure_key(const meeting::MeetingStartError& e) {
    if (auto key = e.key()) return *key;
    return kStartFailed;
}

std::expected<bool, std::string> read_flag(const platform::Json& v, std::string_view key) {
    if (!v.is_boolean()) return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describe(Json(v))));
    (void)key;
    return v.get<bool>();
}

std::expected<std::vector<std::optional<std::string>>, std::string> read_ids(const platform::Json& v) {
    if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(Json(v))));
    std::vector<std::optional<std::string>> out;
    for (const auto& e : v) {
        if (e.is_null()) {
            out.emplace_back();
        } else if (e.is_string()) {
            out.emplace_back(e.get<std::string>());
        } else {
            return std::unexpected(fmt::format("invalid type: {}, expected a string", describe(Json(e))));
        }
    }
    return out;
}

constexpr std::array<std::string_view, 4> kQuestionKeys = {"ask", "required", "known", "acknowledgeIn"};

std::expected<void, std::string> read_question_member(MeetingQuestionView& q, std::size_t i, const platform::Json& v) {
    if (i == 3) {
        auto ids = read_ids(v);
        if (!ids) return std::unexpected(ids.error());
        q.acknowledge_in = std::move(*ids);
        return {};
    }
    auto flag = read_flag(v, kQuestionKeys[i]);
    if (!flag) return std::unexpected(flag.error());
    (i == 0 ? q.ask : i == 1 ? q.required : q.known) = *flag;
    return {};
}

bool web_app_caller(const platform::InvokeRequest& call) { return local_web::is_web_app_caller(call); }

}  // namespace

// ---- The road and the hooks ----

std::expected<meeting::StartedMeeting, meeting::MeetingStartError> MeetingRoad::start(platform::App&,
                                                                                      std::optional<std::string>) {
    core::base::log_warn(kTarget, "meeting: the meeting recording is not set up in this run; nothing starts");
    return std::unexpected(meeting::MeetingStartError::failed("the meeting recording is not set up"));
}
void MeetingRoad::stop_and_save(platform::App&) {
    core::base::log_info(kTarget, "meeting: the meeting recording is not set up in this run; nothing to stop");
}
void MeetingRoad::pause(platform::App&) {
    core::base::log_info(kTarget, "meeting: the meeting recording is not set up in this run; nothing to pause");
}
void MeetingRoad::resume(platform::App&) {
    core::base::log_info(kTarget, "meeting: the meeting recording is not set up in this run; nothing to resume");
}
void MeetingRoad::delete_waiting(platform::App&) {
    core::base::log_info(kTarget, "meeting: the meeting recording is not set up in this run; nothing deleted");
}
core::base::Clock& MeetingRoad::clock() { return core::base::system_clock(); }
core::base::Runtime& MeetingRoad::runtime() { return state::command_runtime(); }

std::shared_ptr<MeetingRoad> meeting_road() {
    std::lock_guard lk(g_road_mu);
    return road_slot();
}
void set_meeting_road(std::shared_ptr<MeetingRoad> road) {
    std::lock_guard lk(g_road_mu);
    road_slot() = road ? std::move(road) : std::make_shared<MeetingRoad>();
}

WebHomeHooks web_home_hooks() {
    std::lock_guard lk(g_hooks_mu);
    return hooks_slot();
}
void set_web_home_hooks(WebHomeHooks hooks) {
    const auto nulls = null_web_home_hooks();
    if (!hooks.update_offer_state) hooks.update_offer_state = nulls.update_offer_state;
    if (!hooks.update_install_failed) hooks.update_install_failed = nulls.update_install_failed;
    if (!hooks.updates_must_wait) hooks.updates_must_wait = nulls.updates_must_wait;
    if (!hooks.download_and_install) hooks.download_and_install = nulls.download_and_install;
    std::lock_guard lk(g_hooks_mu);
    hooks_slot() = std::move(hooks);
}

std::atomic<bool>& layer_opening() { return g_layer_opening; }

// ---- Small routines ----

std::expected<MeetingQuestionView, std::string> read_meeting_question(const platform::Json& value) {
    MeetingQuestionView q;
    if (value.is_array()) {
        if (value.size() > kQuestionKeys.size())
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto r = read_question_member(q, i, value[i]); !r) return std::unexpected(r.error());
        return q;
    }
    if (!value.is_object())
        return std::unexpected(
            fmt::format("invalid type: {}, expected struct MeetingQuestionView", describe(Json(value))));
    for (std::size_t i = 0; i < kQuestionKeys.size(); ++i) {
        auto it = value.find(std::string(kQuestionKeys[i]));
        if (it == value.end()) continue;
        if (auto r = read_question_member(q, i, *it); !r) return std::unexpected(r.error());
    }
    return q;
}

std::optional<std::vector<std::optional<std::string>>> checked_workspace_ids(
    const std::vector<std::optional<std::string>>& ids) {
    if (ids.empty()) return std::vector<std::optional<std::string>>{std::nullopt};
    for (const auto& id : ids)
        if (id && !notice_workspace_id(*id)) return std::nullopt;
    return ids;
}

std::optional<PressedBy> signed_in_with_token(state::AppState& state) {
    if (!state.session) return std::nullopt;
    const auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    auto token = state.session->token_for_user(user->id);
    if (!token) return std::nullopt;
    return PressedBy{user->id, std::move(*token)};
}

bool is_signed_in_person(state::AppState& state, const std::optional<std::string>& id) {
    if (!id || !state.session) return false;
    const auto user = state.session->signed_in_user();
    return user && user->id == *id;
}

bool same_person_signed_in(state::AppState& state, const std::optional<PressedBy>& snapshot) {
    return snapshot && is_signed_in_person(state, snapshot->id);
}

void report_meeting_start(state::AppState& state, const std::optional<PressedBy>& pressed,
                          const meeting::StartedMeeting& started, const std::optional<std::string>& workspace,
                          bool acknowledged) {
    if (!pressed) {
        core::base::log_info(kTarget, "meeting start not reported: no one was signed in before it");
        return;
    }
    if (pressed->id != started.owner) {
        core::base::log_warn(kTarget,
                             "meeting start not reported: it belongs to someone else than the person who clicked");
        return;
    }
    if (!state.api) return;
    auto api = workspace ? state.api->with_workspace(*workspace) : *state.api;
    // The road lives as long as its run time's tasks: they hold only its clock.
    auto road = meeting_road();
    (void)road->runtime().spawn([api = std::move(api), token = pressed->token, acknowledged, clock = &road->clock()] {
        send_meeting_start_report(api, token, acknowledged, *clock);
    });
}

void confirm_start_task(platform::App& app, ConfirmDetails details,
                        std::vector<std::optional<std::string>> workspaces) {
    struct ClearOnExit {
        ~ClearOnExit() { g_confirm_waiting.store(false); }
    } clear;
    auto state = app.state().try_get<state::AppState>();
    std::optional<meeting::StartedMeeting> found;
    if (state && wait_for_running(*state, details.person, kConfirmWait, found) == WaitOutcome::Found) {
        report_each(*state, details.person, *found, workspaces, details.acknowledged);
        return;
    }
    core::base::log_info(kTarget,
                         "meeting: the start did not open in time, or its person left; the confirm was not reported");
}

void confirm_start_once(platform::App& app, ConfirmDetails details,
                        std::vector<std::optional<std::string>> workspaces) {
    if (g_confirm_waiting.exchange(true)) {
        core::base::log_info(kTarget,
                             "meeting: another confirm is already waiting for the start to open; this one is dropped");
        return;
    }
    (void)meeting_road()->runtime().spawn(
        [live = state::LiveApp::of(app), details = std::move(details), workspaces = std::move(workspaces)]() mutable {
            confirm_start_task(*live, std::move(details), std::move(workspaces));
        });
}

void wait_to_report_start(platform::App& app, const std::optional<PressedBy>& snapshot,
                          std::vector<std::optional<std::string>> targets, bool confirmed) {
    confirm_start_once(app, ConfirmDetails{snapshot, confirmed}, std::move(targets));
}

// ---- Starts from a request ----

void request_meeting_start(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    if (!running_id(*state) && command_sides()->recorder_recording()) {
        core::base::log_info(kTarget, "meeting: not started, the velto is recording");
        ui::notify_key(app, *state, kFinishRunningFirst);
        return;
    }
    (void)meeting_road()->runtime().spawn([live = state::LiveApp::of(app), language = ui::text_language(*state)] {
        meeting_start_task(*live, language);
    });
}

void meeting_start_task(platform::App& app, std::string text_language) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    auto road = meeting_road();
    const auto summary = read_notice_workspaces(state, road->runtime());
    if (summary.state == NoticeSummary::State::Required) {
        core::base::log_info(kTarget, "meeting: the workspace requires the recording notice; its confirm is asked");
        app.post([live = state::LiveApp::of(app)] { ui::ask_meeting_consent(*live); });
        return;
    }
    const auto pressed = signed_in_with_token(*state);
    auto started = road->start(app, std::move(text_language));
    if (!started) {
        if (is_second_ask(started.error())) {
            core::base::log_info(kTarget, "meeting: the tray start was a second ask; the first goes on");
            return;
        }
        ui::notify_key(app, *state, start_failure_key(started.error()));
        state::subsystems().tray->open_app_window(app);
        return;
    }
    report_meeting_start(*state, pressed, *started, std::nullopt, false);
    bool open_note = false;
    {
        std::lock_guard lk(state->settings->lock);
        open_note = state->settings->record.openNoteOnStart;
    }
    if (open_note) state::subsystems().tray->open_app_window(app);
}

// ---- The home page's commands ----

std::expected<void, std::string> start_meeting(platform::App& app, const std::shared_ptr<state::AppState>& state,
                                               bool confirmed, const MeetingQuestionView& question) {
    // 1-2. The recorder's take goes first, unless a meeting runs (the recorder then meets the
    // second-ask handling below).
    if (!running_id(*state) && command_sides()->recorder_recording()) {
        core::base::log_info(kTarget, "meeting: not started, the velto is recording");
        return std::unexpected(std::string(kFinishRunningFirst));
    }
    // 4. Where the acknowledgement is reported.
    const auto targets = checked_workspace_ids(question.acknowledge_in);
    if (!targets) {
        core::base::log_warn(kTarget, "meeting: the question's workspace is not an id; not started");
        return std::unexpected(std::string(kStartFailed));
    }
    // 5-7. The snapshot of the clicking person, then the start.
    const auto snapshot = person_before_start(*state);
    auto road = meeting_road();
    auto started = road->start(app, ui::text_language(*state));
    if (started) {
        report_each(*state, snapshot, *started, *targets, confirmed);
        return {};
    }
    if (!is_second_ask(started.error())) return std::unexpected(std::string(start_failure_key(started.error())));
    // A second start: its acknowledgement goes to the meeting that opens first.
    std::optional<meeting::StartedMeeting> found;
    switch (wait_for_running(*state, snapshot, kSecondStartWait, found)) {
        case WaitOutcome::Found:
            core::base::log_info(kTarget,
                                 "meeting: a second start acknowledged the notice for the meeting that started first");
            report_each(*state, snapshot, *found, *targets, confirmed);
            return {};
        case WaitOutcome::NothingOpening: return std::unexpected(std::string(kStartFailed));
        case WaitOutcome::TimedOut: wait_to_report_start(app, snapshot, *targets, confirmed); return {};
        case WaitOutcome::PersonLeft: return {};
    }
    return {};
}

void stop_meeting(platform::App& app, state::AppState& state) {
    const auto relation = meeting::owner_relation(state);
    if (relation == meeting::OwnerRelation::Mine || relation == meeting::OwnerRelation::NotLastOwners)
        meeting_road()->stop_and_save(app);
}

void pause_meeting(platform::App& app, state::AppState& state) {
    if (may_act(state)) meeting_road()->pause(app);
}

void resume_meeting(platform::App& app, state::AppState& state) {
    if (may_act(state)) meeting_road()->resume(app);
}

std::expected<void, std::string> delete_waiting_meetings(platform::App& app) {
    auto road = meeting_road();
    auto job = road->runtime().spawn_blocking(
        [on = road.get(), live = state::LiveApp::of(app)] { on->delete_waiting(*live); });
    try {
        job.get();
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("the deletion job failed: {}", e.what()));
    } catch (...) {
        return std::unexpected(std::string("the deletion job failed"));
    }
}

// ---- The web app's home ----

RecordingState recording_state(state::AppState& state) {
    RecordingState s;
    const auto relation = meeting::owner_relation(state);
    if (relation == meeting::OwnerRelation::Mine || relation == meeting::OwnerRelation::NotLastOwners) {
        s.state = meeting::is_paused(state) ? "paused" : "recording";
        s.seconds = meeting::running_elapsed_secs(state, meeting_road()->clock().steady_now()).value_or(0);
    }
    // The recorder's flags: it records, or its bar is paused (one flag in this build); nothing links.
    const bool recorder = command_sides()->recorder_recording();
    if (s.state == "none") {
        s.velto = recorder;
        s.connect_velto = false;
    }
    s.velto_paused = false;
    return s;
}

platform::Json recording_state_json(const RecordingState& s) {
    platform::Json j = platform::Json::object();
    j["state"] = s.state;
    j["seconds"] = s.seconds;
    j["velto"] = s.velto;
    j["connectVelto"] = s.connect_velto;
    j["veltoPaused"] = s.velto_paused;
    return j;
}

bool PressGuard::accept(core::base::Clock::steady_time now) {
    std::lock_guard lk(mu_);
    if (last_ && (now < *last_ || now - *last_ < kPressGap)) return false;
    last_ = now;
    return true;
}

void PressGuard::reset() {
    std::lock_guard lk(mu_);
    last_.reset();
}

bool accept_restart_press(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms) {
    now_ms = std::max<std::uint64_t>(now_ms, 1);
    auto last = last_ms.load();
    if (last != 0 && now_ms < last + kRestartPressGapMs) return false;
    return last_ms.compare_exchange_strong(last, now_ms);
}

std::expected<platform::Json, std::string> recording_state_from_home(platform::App& app,
                                                                     const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    auto state = app.state().try_get<state::AppState>();
    if (!state) return recording_state_json({});
    return recording_state_json(recording_state(*state));
}

std::expected<void, std::string> start_recording_from_home(platform::App& app, const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    auto state = app.state().try_get<state::AppState>();
    const auto person = state && state->session ? state->session->signed_in_user() : std::optional<core::auth::User>();
    const bool account_ok =
        person && (call.window == kLocalScreens || (call.window == kWebWindow && ui::web_window_owner() == person->id));
    if (!account_ok) {
        ui::check_web_window_account(app);
        return std::unexpected(std::string(kRefused));
    }
    if (running_id(*state)) return {};
    const auto now = meeting_road()->clock().steady_now();
    if (command_sides()->recorder_recording()) {
        if (g_start_press.accept(now)) ui::notify_key(app, *state, kFinishRunningFirst);
        return {};
    }
    if (g_start_press.accept(now)) app.post([live = state::LiveApp::of(app)] { request_meeting_start(*live); });
    return {};
}

std::expected<void, std::string> open_meetings_from_settings(platform::App& app, const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    if (g_meetings_press.accept(meeting_road()->clock().steady_now()))
        ui::show_home_page(app, windows::HomePart::Meetings);
    return {};
}

// The web application's Settings → Dictation: the home page's dictation part, as its sister shows
// the meetings part.
std::expected<void, std::string> open_dictation_from_settings(platform::App& app, const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    if (g_dictation_press.accept(meeting_road()->clock().steady_now()))
        ui::show_home_page(app, windows::HomePart::Dictation);
    return {};
}

std::expected<void, std::string> open_your_velto_from_settings(platform::App& app,
                                                               const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    // The recorder's pages come with the recorder: until then the web application's own page shows.
    const auto open = web_home_hooks().open_your_velto;
    if (!open) return std::unexpected(std::string(kNotYetAvailable));
    const bool accepted = g_your_velto_press.accept(meeting_road()->clock().steady_now());
    if (accepted) {
        g_layer_opening.store(true);
        open(app, call.window, call.webview);
        return {};
    }
    if (g_layer_opening.load()) return {};
    bool here = false;
    for (const auto& w : app.windows())
        if (w.label == kYourVelto) here = (w.parent.empty() ? w.label : w.parent) == call.window;
    local_web::send_your_velto_layer(app, call.window, here ? 0 : 1);
    return {};
}

std::expected<void, std::string> restart_to_update_from_home(platform::App& app, const platform::InvokeRequest& call) {
    if (!web_app_caller(call)) return std::unexpected(std::string(kRefused));
    if (!accept_restart_press(g_restart_press, state::uptime_ms())) return {};
    const auto hooks = web_home_hooks();
    const int offer = hooks.update_offer_state();
    const bool failed = hooks.update_install_failed();
    const bool offered = offer == 1 || offer == 3 || offer == 4;
    if (offered && !hooks.updates_must_wait(app) && (offer == 4 || failed)) hooks.download_and_install(app);
    return {};
}

namespace detail {
void reset_meeting_commands() {
    g_confirm_waiting.store(false);
    g_layer_opening.store(false);
    g_restart_press.store(0);
    g_start_press.reset();
    g_meetings_press.reset();
    g_dictation_press.reset();
    g_your_velto_press.reset();
}
bool confirm_waiting() { return g_confirm_waiting.load(); }
}  // namespace detail

}  // namespace velto::app::commands
