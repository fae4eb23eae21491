// The fixed table of the 97 command names with their kinds and wrappers. Commands whose bodies
// exist are wired here; every other name goes to the one table of commands without a body.
#include <array>

#include "app/commands/account_commands.h"
#include "app/commands/bridge_commands.h"
#include "app/commands/command_sides.h"
#include "app/commands/command_ui.h"
#include "app/commands/consent.h"
#include "app/commands/history_commands.h"
#include "app/commands/home_commands.h"
#include "app/commands/home_lists.h"
#include "app/commands/import_row_bodies.h"
#include "app/commands/invoke.h"
#include "app/commands/meeting_commands.h"
#include "app/commands/notice.h"
#include "app/commands/notice_done.h"
#include "app/commands/page_commands.h"
#include "app/commands/settings_commands.h"
#include "app/commands/sign_out_commands.h"
#include "app/commands/status.h"
#include "app/commands/velto_flow_bodies.h"
#include "app/commands/velto_handover_bodies.h"
#include "app/commands/velto_import_bodies.h"
#include "app/commands/velto_record_bodies.h"
#include "app/commands/wrappers.h"
#include "app/crash/crash.h"
#include "app/dictation/retry_kept.h"
#include "app/handoff/handoff.h"
#include "app/idle_bar/idle_bar.h"
#include "app/local_web/callers.h"
#include "app/local_web/screens_window.h"
#include "app/onboarding/onboarding.h"
#include "app/ondevice/ondevice.h"
#include "app/session/session.h"
#include "app/settings/welcome.h"
#include "app/signin/app_ui.h"
#include "app/signin/sign_in_command.h"
#include "app/speech_model/speech_model.h"
#include "app/state/runtime.h"
#include "app/state/subsystems.h"
#include "app/totals/totals.h"
#include "app/ui/pill.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "app/updater/app_update.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/scan_commands.h"
#include "app/velto_connect/section.h"
#include "core/recorder/switches.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::commands {
namespace {

// The sign-in state of the application record; none before the set-up has built the record.
std::shared_ptr<session::Session> signed_in_session(const Args& a) {
    auto state = a.app().state().try_get<state::AppState>();
    return state ? state->session : nullptr;
}

ondevice::OnDeviceContext ondevice_context(const state::AppState& state) {
    auto source = state.model_source;
    return ondevice::OnDeviceContext{*state.settings, state.data_folder, [source] {
                                         return source && app::speech_model::model_present(*source).has_value();
                                     }};
}

Answer answer_crash_report(Args& a) {
    const bool send = a.boolean("send");
    if (!a.ok()) return read_failure(a);
    crash::answer_crash_report(send ? crash::ReportAnswer::Send : crash::ReportAnswer::Discard);
    return nullptr;
}

Answer dismiss_first_run(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    state::subsystems().usage->track("onboarding_completed", Json::object());
    app::settings::dismiss(*state->settings);
    return nullptr;
}

Answer dictation_totals(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return Json::parse(totals::dictation_totals_answer(totals::dictation_totals(*state)));
}

Answer ondevice_view(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto context = ondevice_context(*state);
    return ondevice::ondevice_view(context);
}

Answer ondevice_act(Args& a) {
    auto state = a.state();
    const Json act = a.value("act");
    if (!a.ok()) return read_failure(a);
    auto action = ondevice::read_act(act);
    if (!action) {
        a.fail("act", action.error());
        return read_failure(a);
    }
    auto context = ondevice_context(*state);
    auto view = ondevice::act(context, *action);
    if (!view) return std::unexpected(view.error());
    return ondevice::view_json(*view);
}

Answer onboarding_profile(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto session = signed_in_session(a);
    if (!session) return nullptr;
    return onboarding::onboarding_profile({*session, *state->api, *state->settings});
}

Answer save_onboarding_answer(Args& a) {
    auto state = a.state();
    const auto owner = a.optional_text("owner");
    const auto field = a.text("field");
    const auto values = a.texts("values");
    if (!a.ok()) return read_failure(a);
    auto session = signed_in_session(a);
    if (!session) return std::unexpected(std::string(onboarding::kSignInFirst));
    auto saved = onboarding::save_onboarding_answer({*session, *state->api, *state->settings}, owner.value_or(""),
                                                    field, values);
    if (!saved) return std::unexpected(saved.error());
    return nullptr;
}

Answer save_account_languages(Args& a) {
    auto state = a.state();
    const auto codes = a.texts("codes");
    const auto owner = a.text("ownerId");
    if (!a.ok()) return read_failure(a);
    auto session = signed_in_session(a);
    if (!session) return std::unexpected(std::string(onboarding::kSignInFirst));
    auto saved = onboarding::save_account_languages({*session, *state->api, *state->settings}, codes, owner);
    if (!saved) return std::unexpected(saved.error());
    return nullptr;
}

Answer account_languages_body(Args& a) {
    auto state = a.state();
    const auto owner = a.text("ownerId");
    if (!a.ok()) return read_failure(a);
    auto session = signed_in_session(a);
    if (!session) return Json::array();
    return account_languages(*session, *state->api, owner);
}

Answer meeting_workspaces_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto session = signed_in_session(a);
    if (!session) return std::unexpected(std::string("signed out"));
    auto options = meeting_workspaces(*session, *state->api);
    if (!options) return std::unexpected(options.error());
    return std::move(*options);
}

Answer list_microphones_body(Args&) {
    return list_microphones(state::command_runtime(), speech::capture::process_microphones());
}

Answer live_words_body(Args& a) {
    (void)a.state();
    if (!a.ok()) return read_failure(a);
    return live_words();
}

Answer notice_done_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto done = notice_done(a.app(), *state, a.window_label(), a.webview(), *home_window());
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

Answer status(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return status_json(app_status(a.app(), StatusCaller{a.window_label(), a.webview()}, *state));
}

Answer get_settings_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto view = get_settings(*state);
    if (!view) return std::unexpected(view.error());
    return std::move(*view);
}

Answer set_settings_body(Args& a) {
    auto state = a.state();
    const Json value = a.object("settings", "Settings");
    if (!a.ok()) return read_failure(a);
    auto page = read_page_settings(value);
    if (!page) {
        a.fail("settings", page.error());
        return read_failure(a);
    }
    auto set = set_settings(a.app(), *state, std::move(*page));
    if (!set) return std::unexpected(set.error());
    return nullptr;
}

Answer history(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return history_answer(history_snapshot(*state));
}

Answer clear_history_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto cleared = clear_history(a.app(), *state);
    if (!cleared) return std::unexpected(cleared.error());
    return nullptr;
}

Answer copy_text_body(Args& a) {
    const auto text = a.text("text");
    if (!a.ok()) return read_failure(a);
    auto copied = copy_text(platform::system_desktop(), text);
    if (!copied) return std::unexpected(copied.error());
    return nullptr;
}

Answer answer_quit(Args& a) {
    const bool yes = a.boolean("yes");
    if (!a.ok()) return read_failure(a);
    command_sides()->answer_quit(yes ? QuitAnswer::Yes : QuitAnswer::No);
    return nullptr;
}

Answer discard_dictation_body(Args& a) {
    auto state = a.state();
    const auto id = a.optional_text("id");
    if (!a.ok()) return read_failure(a);
    discard_dictation(a.app(), *state, id);
    return nullptr;
}

Answer track_control_body(Args& a) {
    const auto control = a.text("control");
    if (!a.ok()) return read_failure(a);
    // The wrapper supplies no state here; nobody is signed in before the set-up registered it.
    auto state = a.app().state().try_get<state::AppState>();
    if (state) {
        track_control(*state, control);
    } else {
        state::subsystems().usage->track("control_used",
                                         {{"screen", "home_signed_out"}, {"control", control}, {"via", "click"}});
    }
    return nullptr;
}

Answer open_legal_body(Args& a) {
    const auto kind = a.text("kind");
    if (!a.ok()) return read_failure(a);
    if (auto state = a.app().state().try_get<state::AppState>()) open_legal(a.app(), *state, kind);
    return nullptr;
}

Answer open_mic_settings_body(Args& a) {
    if (auto opened = open_mic_settings(a.app()); !opened) return std::unexpected(opened.error());
    return nullptr;
}

Answer open_meetings_folder_body(Args& a) {
    auto state = a.app().state().try_get<state::AppState>();
    if (!state) return std::unexpected(std::string("signed out"));
    auto opened = open_meetings_folder(a.app(), *state);
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
}

Answer grant_consent_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto granted = grant_consent(a.app(), state);
    if (!granted) return std::unexpected(granted.error());
    return nullptr;
}

Answer consent_active_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    const auto answer = consent_active(a.app(), state);
    if (!answer) return nullptr;
    return Json(*answer);
}

// {ask, required, known, acknowledgeIn}: whether to put the recording-notice question before a
// meeting, and in which workspaces (null: the person's own space) it is due.
Answer meeting_question_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    const auto summary = read_notice_workspaces(state, state::command_runtime());
    const bool required = summary.state == NoticeSummary::State::Required;
    Json in = Json::array();
    if (required)
        for (const auto& workspace : summary.acknowledge_in) in.push_back(workspace ? Json(*workspace) : Json());
    Json view = Json::object();
    view["ask"] = required;
    view["required"] = required;
    view["known"] = summary.state != NoticeSummary::State::Unknown;
    view["acknowledgeIn"] = std::move(in);
    return view;
}

Answer start_meeting_body(Args& a) {
    auto state = a.state();
    const auto confirmed = a.optional_boolean("confirmed");
    const Json question = a.value("question");
    if (!a.ok()) return read_failure(a);
    auto view = read_meeting_question(question);
    if (!view) {
        a.fail("question", view.error());
        return read_failure(a);
    }
    if (auto started = start_meeting(a.app(), state, confirmed.value_or(false), *view); !started)
        return std::unexpected(started.error());
    return nullptr;
}

Answer stop_meeting_body(Args& a) {
    if (auto state = a.app().state().try_get<state::AppState>()) stop_meeting(a.app(), *state);
    return nullptr;
}

Answer pause_meeting_body(Args& a) {
    if (auto state = a.app().state().try_get<state::AppState>()) pause_meeting(a.app(), *state);
    return nullptr;
}

Answer resume_meeting_body(Args& a) {
    if (auto state = a.app().state().try_get<state::AppState>()) resume_meeting(a.app(), *state);
    return nullptr;
}

Answer delete_waiting_meetings_body(Args& a) {
    if (auto deleted = delete_waiting_meetings(a.app()); !deleted) return std::unexpected(deleted.error());
    return nullptr;
}

Answer recording_state_from_home_body(Args& a) { return recording_state_from_home(a.app(), a.request()); }

template <std::expected<void, std::string> (*Command)(platform::App&, const platform::InvokeRequest&)>
Answer web_home_body(Args& a) {
    if (auto done = Command(a.app(), a.request()); !done) return std::unexpected(done.error());
    return nullptr;
}

Answer withdraw_consent_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto withdrawn = withdraw_consent(a.app(), state);
    if (!withdrawn) return std::unexpected(withdrawn.error());
    return Json(*withdrawn);
}

Answer sign_out_body(Args& a) {
    auto state = a.state();
    const auto confirm = a.optional_value("confirm");
    const auto cancel = a.optional_boolean("cancel");
    const auto question = a.optional_boolean("question");
    if (!a.ok()) return read_failure(a);
    SignOutRequest request{std::nullopt, cancel.value_or(false), question.value_or(false)};
    if (confirm) {
        auto read = read_confirm(*confirm);
        if (!read) {
            a.fail("confirm", read.error());
            return read_failure(a);
        }
        request.confirm = std::move(*read);
    }
    CommandUi ui(a.app());
    auto ctx = sign_out_context(a.app(), *state, ui);
    return sign_out(a.app(), ctx, request);
}

Answer sign_in_body(Args& a) {
    auto state = a.state();
    const auto window = a.window();
    const auto provider = a.optional_text("provider");
    const auto email = a.optional_text("email");
    if (!a.ok()) return read_failure(a);
    signin::remember_sign_in_window(window);
    CommandUi ui(a.app());
    auto ctx = signin::sign_in_context(a.app(), *state, ui);
    return std::string(signin::outcome_word(signin::sign_in(ctx, {provider, email})));
}

Answer cancel_held_sign_in_body(Args& a) {
    auto state = a.state();
    const auto shown = a.optional_unsigned_number("shown");
    if (!a.ok()) return read_failure(a);
    CommandUi ui(a.app());
    auto ctx = sign_out_context(a.app(), *state, ui);
    return cancel_held_sign_in(a.app(), ctx, shown);
}

Answer open_web(Args& a) {
    const auto path = a.optional_text("path");
    if (!a.ok()) return read_failure(a);
    local_web::open_screens_window(a.app(), path);
    return nullptr;
}

Answer close_your_velto_layer(Args& a) { return ui::close_your_velto_layer(a.app(), a.webview()); }

// Another try of one of the signed-in person's failed takes (`id` names one kept on disk; without
// it, the one in memory or else the newest); the outcome reaches the page through the indicator and
// "pending-changed", never through the answer.
Answer retry_dictation(Args& a) {
    auto state = a.state();
    const auto id = a.optional_text("id");
    if (!a.ok()) return read_failure(a);
    if (auto flow = state->take_flow.copy().lock()) dictation::retry_kept_take(*flow, id);
    return nullptr;
}

Answer retry_uploads(Args& a) {
    command_sides()->upload_pending(a.app(), AskedByPerson::Yes);
    return nullptr;
}

// A web window's page reports whether it holds unsaved input; only a page of the window's own origin counts.
Answer set_unsaved_input(Args& a) {
    auto state = a.state();
    const bool dirty = a.boolean("dirty");
    if (!a.ok()) return read_failure(a);
    const auto label = a.window();
    std::optional<std::string> address;
    for (const auto& w : a.app().windows())
        if (w.label == label) address = w.url;
    handoff::set_unsaved_input(*state, label, address, dirty);
    return nullptr;
}

// The idle bar's page: what the person did on it, answered with the words it shows.
Answer idle_bar_body(Args& a) {
    const auto action = a.text("action");
    if (!a.ok()) return read_failure(a);
    return idle_bar::run_action(a.app(), action);
}

// The indicator's page drags its pill.
Answer pill_place_body(Args& a) {
    const auto action = a.text("action");
    const auto dx = a.optional_number("dx");
    const auto dy = a.optional_number("dy");
    if (!a.ok()) return read_failure(a);
    if (auto placed = ui::pill_place(a.app(), action, dx, dy); !placed) return std::unexpected(placed.error());
    return nullptr;
}

// A web page of the application's own says whether a toast or a selection bar would lie under the pill.
Answer pill_covered_body(Args& a) {
    const bool on = a.boolean("on");
    if (!a.ok()) return read_failure(a);
    // The address as set_unsaved_input reads it: the shell's record of what the window shows.
    std::optional<std::string> address;
    for (const auto& w : a.app().windows())
        if (w.label == a.webview()) address = w.url;
    ui::pill_covered(a.app(), a.webview(), address, on);
    return nullptr;
}

Answer keep_account_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return keep_account(*state, *app_follow_ups(a.app(), state));
}

Answer send_email_code_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return Json::parse(code_answer_json(send_email_code(*state, *app_follow_ups(a.app(), state))));
}

Answer check_email_code_body(Args& a) {
    auto state = a.state();
    const auto code = a.text("code");
    if (!a.ok()) return read_failure(a);
    return Json::parse(code_answer_json(check_email_code(*state, *app_follow_ups(a.app(), state), code)));
}

Answer check_totp_code_body(Args& a) {
    auto state = a.state();
    const auto code = a.text("code");
    if (!a.ok()) return read_failure(a);
    return Json::parse(code_answer_json(check_totp_code(*state, *app_follow_ups(a.app(), state), code)));
}

// The Your velto section: whether it shows for the signed-in person, then its scan, its Bluetooth
// check, the recorders found and the Windows settings pages; every one answers only the Your velto
// web view of the person the page was opened for.
Answer velto_view_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto shown = velto_connect::velto_view(a.app(), *state, a.webview(), state::command_runtime());
    velto_connect::flow::refresh_main_action(*state);
    return shown;
}

Answer velto_scan_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::velto_scan(a.webview(), *state, velto_connect::platform_bluetooth(),
                                     state::command_runtime());
}

Answer velto_bt_check_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    return velto_connect::velto_bt_check(a.webview(), *state, velto_connect::platform_bluetooth(),
                                         state::command_runtime());
}

Answer velto_flow_found_body(Args& a) {
    auto state = a.state();
    if (!a.ok()) return read_failure(a);
    auto rows = velto_connect::flow::found(a.webview(), *state, core::recorder::RecorderSwitches::current().connects());
    if (!rows) return std::unexpected(rows.error());
    return velto_connect::found_json(*rows);
}

Answer velto_bt_open_settings_body(Args& a) {
    auto state = a.state();
    const auto page = a.text("page");
    if (!a.ok()) return read_failure(a);
    if (auto opened = velto_connect::open_bluetooth_settings(a.app(), a.webview(), *state, page); !opened)
        return std::unexpected(opened.error());
    return nullptr;
}

// The home page's update state; only the web application may ask.
void update_state_from_home(Invoke invoke) {
    const bool trusted = local_web::is_web_app_caller(invoke.request);
    run_sync(std::move(invoke), [trusted](Args& a) -> Answer {
        if (!a.ok()) return read_failure(a);
        if (!trusted) return std::unexpected(std::string("refused"));
        const auto updater = updater::process_updater();
        if (!updater) return Json{{"state", "none"}, {"version", nullptr}};
        return Json::parse(updater->state_for_home().json());
    });
}

template <Answer (*Body)(Args&)>
void sync(Invoke invoke) {
    run_sync(std::move(invoke), Body);
}
template <Answer (*Body)(Args&)>
void async(Invoke invoke) {
    run_async(std::move(invoke), Body);
}

constexpr auto S = Kind::Sync;
constexpr auto A = Kind::Async;

// Sorted by name.
constexpr std::array<CommandEntry, 98> kTable = {{
    {"account_languages", A, async<account_languages_body>},
    {"answer_crash_report", S, sync<answer_crash_report>},
    {"answer_quit", S, sync<answer_quit>},
    {"api_bridge", A, async<api_bridge>},
    {"api_bridge_body", A, async<api_bridge_body>},
    {"api_bridge_close", A, async<api_bridge_close>},
    {"api_bridge_read", A, async<api_bridge_read>},
    {"api_bridge_write", A, async<api_bridge_write>},
    {"cancel_held_sign_in", A, async<cancel_held_sign_in_body>},
    {"check_email_code", A, async<check_email_code_body>},
    {"check_totp_code", A, async<check_totp_code_body>},
    {"clear_history", S, sync<clear_history_body>},
    {"close_your_velto_layer", A, async<close_your_velto_layer>},
    {"consent_active", A, async<consent_active_body>},
    {"copy_text", S, sync<copy_text_body>},
    {"delete_waiting_meetings", A, async<delete_waiting_meetings_body>},
    {"dictation_totals", S, sync<dictation_totals>},
    {"discard_dictation", A, async<discard_dictation_body>},
    {"dismiss_first_run", S, sync<dismiss_first_run>},
    {"get_settings", S, sync<get_settings_body>},
    {"grant_consent", A, async<grant_consent_body>},
    {"history", S, sync<history>},
    {"idle_bar", S, sync<idle_bar_body>},
    {"keep_account", A, async<keep_account_body>},
    {"list_microphones", A, async<list_microphones_body>},
    {"live_words", A, async<live_words_body>},
    {"meeting_question", A, async<meeting_question_body>},
    {"meeting_workspaces", A, async<meeting_workspaces_body>},
    {"microphone_access_state", S, sync<microphone_access_state>},
    {"notice_done", A, async<notice_done_body>},
    {"onboarding_profile", A, async<onboarding_profile>},
    {"ondevice_act", S, sync<ondevice_act>},
    {"ondevice_view", S, sync<ondevice_view>},
    {"open_dictation_from_settings", S, sync<web_home_body<open_dictation_from_settings>>},
    {"open_legal", S, sync<open_legal_body>},
    {"open_meetings_folder", S, sync<open_meetings_folder_body>},
    {"open_meetings_from_settings", S, sync<web_home_body<open_meetings_from_settings>>},
    {"open_mic_settings", S, sync<open_mic_settings_body>},
    {"open_microphone_settings", S, sync<open_microphone_settings_from_page>},
    {"open_web", A, async<open_web>},
    {"open_your_velto_from_settings", S, sync<web_home_body<open_your_velto_from_settings>>},
    {"pause_meeting", A, async<pause_meeting_body>},
    {"pill_covered", A, async<pill_covered_body>},
    {"pill_place", S, sync<pill_place_body>},
    {"recording_state_from_home", S, sync<recording_state_from_home_body>},
    {"restart_to_update_from_home", S, sync<web_home_body<restart_to_update_from_home>>},
    {"resume_meeting", A, async<resume_meeting_body>},
    {"retry_dictation", A, async<retry_dictation>},
    {"retry_uploads", A, async<retry_uploads>},
    {"save_account_languages", A, async<save_account_languages>},
    {"save_onboarding_answer", A, async<save_onboarding_answer>},
    {"send_email_code", A, async<send_email_code_body>},
    {"set_settings", S, sync<set_settings_body>},
    {"set_unsaved_input", A, async<set_unsaved_input>},
    {"sign_in", A, async<sign_in_body>},
    {"sign_out", A, async<sign_out_body>},
    {"start_meeting", A, async<start_meeting_body>},
    {"start_recording_from_home", S, sync<web_home_body<start_recording_from_home>>},
    {"status", S, sync<status>},
    {"stop_meeting", A, async<stop_meeting_body>},
    {"stop_recording_from_home", S, sync<stop_recording_from_home>},
    {"sync_velto_from_home", A, async<sync_velto_from_home>},
    {"track_control", S, sync<track_control_body>},
    {"update_state_from_home", S, update_state_from_home},
    {"velto_bt_check", A, async<velto_bt_check_body>},
    {"velto_bt_open_settings", S, sync<velto_bt_open_settings_body>},
    {"velto_flow_cancel", A, async<velto_flow_cancel_body>},
    {"velto_flow_confirm", A, async<velto_flow_confirm_body>},
    {"velto_flow_forget", A, async<velto_flow_forget_body>},
    {"velto_flow_found", S, sync<velto_flow_found_body>},
    {"velto_flow_link", A, async<velto_flow_link_body>},
    {"velto_flow_old_pairings", A, async<velto_flow_old_pairings_body>},
    {"velto_flow_pick", A, async<velto_flow_pick_body>},
    {"velto_flow_state", A, async<velto_flow_state_body>},
    {"velto_flow_try_again", A, async<velto_flow_try_again_body>},
    {"velto_give_cancel", A, async<velto_give_cancel_body>},
    {"velto_give_read", A, async<velto_give_read_body>},
    {"velto_give_send", A, async<velto_give_send_body>},
    {"velto_handover_digits", A, async<velto_handover_digits_body>},
    {"velto_handover_start", A, async<velto_handover_start_body>},
    {"velto_handover_wait", A, async<velto_handover_wait_body>},
    {"velto_import_automatic", A, async<velto_import_automatic_body>},
    {"velto_import_open", A, async<velto_import_open_body>},
    {"velto_import_remove", S, sync<velto_import_remove_body>},
    {"velto_import_rows", A, async<velto_import_rows_body>},
    {"velto_import_set_automatic", A, async<velto_import_set_automatic_body>},
    {"velto_import_set_remove_once_saved", A, async<velto_import_set_remove_once_saved_body>},
    {"velto_import_try_again", S, sync<velto_import_try_again_body>},
    {"velto_move_ask", A, async<velto_move_ask_body>},
    {"velto_move_state", A, async<velto_move_state_body>},
    {"velto_own_erase", A, async<velto_own_erase_body>},
    {"velto_record_end", A, async<velto_record_end_body>},
    {"velto_record_pause", A, async<velto_record_pause_body>},
    {"velto_record_resume", A, async<velto_record_resume_body>},
    {"velto_scan", A, async<velto_scan_body>},
    {"velto_view", A, async<velto_view_body>},
    {"withdraw_consent", A, async<withdraw_consent_body>},
    {"your_velto_page_available", A, async<your_velto_page_available>},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace velto::app::commands
