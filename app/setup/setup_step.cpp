#include "app/setup/setup_step.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/autostart/autostart_settings.h"
#include "app/calendar/meeting_shortcut.h"
#include "app/commands/command_ui.h"
#include "app/commands/wrappers.h"
#include "app/crash/crash.h"
#include "app/dictation/paste_last_key.h"
#include "app/dictation/paste_last_run.h"
#include "app/dictation/take_processing.h"
#include "app/local_web/notes_sync.h"
#include "app/local_web/screens_start.h"
#include "app/notify/deep_links.h"
#include "app/offline/offline.h"
#include "app/setup/account_gone_setup.h"
#include "app/setup/callbacks.h"
#include "app/setup/meeting_setup.h"
#include "app/setup/notify_setup.h"
#include "app/setup/page_sides_setup.h"
#include "app/setup/screens_setup.h"
#include "app/setup/shell_ui.h"
#include "app/setup/start_key_watch.h"
#include "app/setup/start_places.h"
#include "app/setup/subsystem_starts.h"
#include "app/setup/take_flow_setup.h"
#include "app/setup/tray_setup.h"
#include "app/setup/updater_setup.h"
#include "app/setup/voice_edit_setup.h"
#include "app/setup/window_hooks.h"
#include "app/signin/account_preferences.h"
#include "app/signin/app_offline.h"
#include "app/signin/cut_off.h"
#include "app/signin/session_change.h"
#include "app/signin/session_check.h"
#include "app/signin/sign_in_callback.h"
#include "app/signin/sign_out.h"
#include "app/signin/start_tasks.h"
#include "app/signin/upkeep.h"
#include "app/speech_model/speech_model.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/totals/totals.h"
#include "app/tray/tray.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_profile.h"
#include "app/updater/update_start.h"
#include "app/velto_connect/auto.h"
#include "app/velto_connect/recording.h"
#include "app/windows/window_state.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/dictation_held/gone_accounts.h"
#include "core/dictation_held/held_takes.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history.h"
#include "core/net/http_client.h"
#include "core/service/config.h"
#include "core/service/error.h"
#include "core/settings/settings_file.h"
#include "core/shortcuts/shortcut_settings.h"
#include "core/store/data_folder.h"
#include "core/transform/local_model.h"
#include "core/update/model_update.h"
#include "platform/credential_store.h"
#include "platform/desktop.h"
#include "platform/known_folders.h"
#include "platform/link_schemes.h"
#include "platform/memory.h"
#include "platform/power.h"
#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/sealer.h"
#include "speech/capture/microphone_choice.h"
#include "speech/engine/engine_thread.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
constexpr std::string_view kScheme = "com.velto.dictation";
constexpr std::string_view kOpenInAccount = "com.velto.dictation://open-in-account";

// Action 32: every scheme of the deep-link service, for this user, in order; the first failure
// ends the list and the start goes on.
void register_link_schemes(const std::vector<std::string>& schemes, const platform::Environment& env) {
    if (schemes.empty()) return;
    auto program = platform::current_executable();
    for (const auto& scheme : schemes) {
        if (!program) {
            core::base::log_error(kTarget, "sign-in link not registered: {}", program.error());
            return;
        }
        auto registered = platform::register_link_scheme(scheme, *program, env);
        if (!registered) {
            core::base::log_error(kTarget, "sign-in link not registered: {}", registered.error().text);
            return;
        }
        core::base::log_info(kTarget, "sign-in link: {} {}", scheme,
                             *registered == platform::SchemeRegistration::Written
                                 ? "registered for this user"
                                 : "was registered for this user already");
    }
}

// Action 38 (and every focus of a main window): the setting follows a change in the start-up list.
void follow_start_up_list_now(platform::App& app, core::settings::SharedSettings& settings) {
    auto system = autostart::system_autostart();
    if (autostart::follow_start_up_list(system, settings) == autostart::SettingFollowed::No) return;
    for (const auto& window : app.windows()) app.emit_to(window.label, "settings-changed", platform::Json());
}

void first_window(platform::App& app, state::AppState& state, const std::vector<std::string>& args) {
    const auto mark = state.data_folder / "signed-out-by-choice";
    FirstWindowFacts facts;
    facts.background = std::find(args.begin(), args.end(), "--background") != args.end();
    facts.signed_in = state.session->is_signed_in();
    if (facts.signed_in) signin::forget_chosen_sign_out(mark);
    facts.arg_count = args.size();
    facts.chosen_sign_out = signin::chosen_sign_out(mark);
    facts.held_sign_in = state.session->has_held_sign_in();
    if (!facts.held_sign_in) facts.attempt_waiting = state.session->attempt_waiting();
    const auto offline = offline::installed();
    facts.offline = offline && offline->snapshot().offline;
    switch (decide_first_window(facts)) {
        case FirstWindow::None: core::base::log_info(kTarget, "start: in the background, no window"); return;
        case FirstWindow::Screens:
            core::base::log_info(kTarget, "start: signed in, the screens window opens");
            return open_interface_at_start(app);
        case FirstWindow::Home:
            core::base::log_info(kTarget, "start: the home window opens");
            return state::subsystems().tray->open_app_window(app);
        case FirstWindow::HomeAndSignIn:
            state::subsystems().tray->open_app_window(app);
            core::base::log_info(kTarget, "start: signed out, the browser sign-in begins");
            return signin::spawn_sign_in_at_start(app, state::command_runtime());
    }
}

}  // namespace

StartLinks links_among_start_arguments(const std::vector<std::string>& args, const state::Subsystems& n) {
    StartLinks links;
    for (const auto& a : args) {
        if (a.size() < 19 || !a.starts_with(kScheme)) continue;
        if (n.call_offers->parse_offer_link(a) || n.notes->open_note_id(a) || app::notify::parse_still_recording(a) ||
            a.starts_with(kOpenInAccount))
            continue;
        links.sign_in_callback = a;
        break;
    }
    for (const auto& a : args)
        if (auto id = n.notes->open_note_id(a)) {
            links.open_note = std::move(*id);
            break;
        }
    return links;
}

FirstWindow decide_first_window(const FirstWindowFacts& f) {
    if (f.background) return FirstWindow::None;
    if (f.signed_in) return FirstWindow::Screens;
    if (f.arg_count == 1 && !f.chosen_sign_out && !f.held_sign_in && !f.attempt_waiting && !f.offline)
        return FirstWindow::HomeAndSignIn;
    return FirstWindow::Home;
}

void clear_web_profile_at_start(state::AppState& state, OwnerChanged owner_changed, CutOffWiped cut_off_wiped,
                                RemoveFolder remove) {
    auto& gate = *state.web_profile_gate;
    if (!web_profile_clear_due(owner_changed, cut_off_wiped, gate.marker())) return;
    const auto folder = core::store::webview_folder().value_or(state.data_folder / "EBWebView");
    const auto generation = gate.mark_clearing();
    if (remove ? remove(folder) : ui::remove_web_profile(folder))
        gate.clear_finished(generation);
    else
        gate.open();  // the marker stays: the next start tries again
}

bool web_profile_clear_due(OwnerChanged owner_changed, CutOffWiped cut_off_wiped, const std::filesystem::path& marker) {
    if (owner_changed == OwnerChanged::Yes || cut_off_wiped == CutOffWiped::Yes) return true;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(marker, ec));
}

std::expected<void, std::string> setup_app(platform::App& app, const std::vector<std::string>& args,
                                           const config::AppContext& context, const platform::Environment& env) {
    // The second-factor hook: the first setting of the run stays.
    core::service::set_second_factor_hook([&app](bool setup_needed) { note_second_factor(app, setup_needed); });
    // Environment, local data folder, API address, data folder.
    const auto environment = core::service::environment(env);
    const auto api = core::service::api_base_url(environment, env);
    const auto web = core::service::web_url(environment, env);
    auto local = core::store::local_data_folder(env);
    if (!local) return std::unexpected(local.error());
    auto data = core::store::resolve(*local, api, web);
    if (!data) return std::unexpected(data.error());
    core::base::log_info(kTarget, "start: data folder {} ({} environment)", data->string(),
                         core::service::name(environment));
    log_places_from_environment(env);
    // Device identity for every web client's headers.
    core::net::set_identity(context.version(), core::net::load_device_id(*data));
    // Settings; after an unusable file the start-with-Windows keys come from the entry.
    auto state = state::make_app_state(environment, *data);
    auto [settings, outcome] = core::settings::load(state->settings_path);
    state->settings->record = std::move(settings);
    auto autostart = autostart::system_autostart();
    if (outcome == core::settings::LoadOutcome::Unusable)
        autostart::rebuild_autostart_keys(autostart, *state->settings);
    core::base::log_info(kTarget, "start: settings {}",
                         outcome == core::settings::LoadOutcome::Read ? "read"
                         : outcome == core::settings::LoadOutcome::NoFile
                             ? "at their defaults (no file yet)"
                             : "at their defaults (the file was unusable)");
    // Crash reports.
    crash::start(context, env);
    // The picked microphone.
    speech::capture::process_microphones()->set_picked_microphone(state->settings->record.microphone);
    // Shortcut keys and their channels are armed when the key watch starts (below).
    // The session kept on this PC (never for another server), sharing the data folder's gone marks.
    state->session = session::Session::load_at_start(core::auth::AuthClient::make(api.buffer()), web, *data,
                                                     platform::system_credential_store(), core::base::system_clock(),
                                                     &state::command_runtime());
    state->session->set_gone(state->gone);
    // The read store (closed until action 27) with the dictionary around it: make_app_state.
    // The shipped speech model and the update key.
    auto resources = platform::resource_folder();
    if (!resources) return std::unexpected(resources.error());
    state->model_source = std::make_shared<speech_model::SpeechModelSource>(*resources / "speech-model" / "model.bin",
                                                                            config::update_public_key(context));
    core::update::tidy_folders(state->model_source->model_folder());
    // Settings at their defaults on a PC without a speech model (a development build ships none)
    // transcribe with the service: the local mode could only fail every dictation for a model that
    // was never part of this build.
    if (outcome != core::settings::LoadOutcome::Read && !speech_model::model_present(*state->model_source)) {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.speechMode = core::settings::SpeechMode::Server;
        core::base::log_info(kTarget,
                             "start: settings at their defaults on a PC with no speech model: velto transcribes with "
                             "the service (speech mode server)");
    }
    // Who is signed in; what a cut-off sign-out left undone.
    const auto user = state->session->signed_in_user();
    const std::optional<std::string> person = user ? std::optional<std::string>(user->id) : std::nullopt;
    const bool cut_off_wiped = signin::finish_cut_off_sign_out(*state);
    signin::remove_owed_settings(*state);
    signin::install_for(app, state, std::make_shared<commands::CommandUi>(app), state::command_runtime());
    // Held dictations of accounts that are gone, where an earlier run could not finish deleting them.
    (void)state::command_runtime().spawn_blocking(
        [held = core::dictation_held::held_folder(*data)] { (void)core::dictation_held::sweep_gone_accounts(held); });
    // Totals of others and the person's history.
    if (person) core::dictation_totals::remove_others(totals::totals_folder(*data), *person);
    {
        auto history = core::history::History::load(*data / "dictations", person, core::history::kHistoryLimit,
                                                    platform::user_sealer());
        state->history->with([&](core::history::History& h) { h = std::move(history); });
    }
    // The service client.
    state->api = std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(api.buffer()));
    // The bridge of the pages' service calls, on the same base and read store.
    state->bridge = std::make_shared<core::bridge::Bridge>(
        state->api->base(), state->read_store,
        core::bridge::BridgeOptions{.offline_check = [] { return offline::record().snapshot().offline; }});
    // The speech thread, with the memory probe that decides how long its model stays loaded.
    // While a job runs the system is asked not to slow the process down.
    speech::engine::set_busy_hook(
        [](bool busy) { platform::keep_full_speed(busy ? platform::Pace::Full : platform::Pace::SystemDecides); });
    try {
        state->speech =
            speech::engine::start(state->model_source, std::make_shared<const platform::SystemMemoryProbe>());
    } catch (const std::system_error& e) {
        core::base::panic_with(fmt::format("the speech thread starts: {}", e.what()));
    }
    // The record is complete; the gone-account marks.
    state->gone->load_marks();
    // The read store for the person, then the web profile.
    const bool owner_changed = signin::open_read_store(*state);
    clear_web_profile_at_start(*state, owner_changed ? OwnerChanged::Yes : OwnerChanged::No,
                               cut_off_wiped ? CutOffWiped::Yes : CutOffWiped::No);
    // The record is registered: from here on every part of the program reaches it.
    const auto shared = state;
    app.state().manage(std::move(state));
    app.state().manage(std::make_shared<windows::WindowPlaces>(*data));
    // The parts that add permission sets while the program runs reach the authority here.
    app.state().manage(context.authority);
    // The screens the local origin serves this run (the update key checks the installed packs).
    app.state().manage(local_web::load_screens_index(*data, config::update_public_key(context)));
    install_screens_window();
    install_note_alerts();
    start_account_gone(app, shared);
    start_usage_events(app);
    // Deep links: the shell's schemes are registered for this user; the listener hands sign-in
    // callbacks on.
    if (auto* links = app.deep_links()) {
        register_link_schemes(links->schemes(), env);
        links->listen([](platform::App& a, const std::vector<std::string>& urls) { on_deep_link_urls(a, urls); });
    }
    // Links among the start arguments.
    const auto start_links = links_among_start_arguments(args, state::subsystems());
    if (start_links.sign_in_callback)
        signin::on_sign_in_callback(shared, *start_links.sign_in_callback, signin::AtStart::Yes,
                                    state::command_runtime(), make_shell_ui(app));
    if (start_links.open_note) state::subsystems().notes->open_note(app, *start_links.open_note);
    // Indicator, idle bar, tray. A shell that shows no pages says why in one line here; the shell
    // tells the person once, and the indicator's messages become notifications (ui/indicator.h).
    if (const auto why = app.pages_unavailable())
        core::base::log_error(kTarget, "webview: velto's windows cannot show their pages: {}", *why);
    if (auto made = create_indicator_window(app); !made) return std::unexpected(made.error());
    create_idle_bar_window(app);
    // The tray: its menu built from the state, its actions wired to the meeting road and the
    // screens window; the program does not start without its icon.
    install_tray_hooks(config::features(config::plugin_config(context)).application());
    tray::install(app);
    if (auto made = tray::create(app); !made) return std::unexpected(made.error());
    // Start with Windows: the start-up list first, then the entry put in order (and, on the
    // first start on this PC, the wish marked as acted on).
    if (const auto program = platform::current_executable(); program && autostart::in_build_tree(*program))
        core::base::log_info(autostart::kAutostartLogTarget,
                             "autostart: this velto runs from its build tree; its start-up entry is kept in memory "
                             "and nothing starts at the desktop sign-in");
    follow_start_up_list_now(app, *shared->settings);
    autostart::sync_at_start(autostart, *shared->settings, outcome);
    // Updates.
    // The update housekeeping: old installer folders, the last install's note, the process updater.
    make_updater(app, context);
    // The long-running work. The key watch feeds the dictation loop from here on.
    auto& runtime = state::command_runtime();
    {
        core::settings::Settings copy;
        {
            std::lock_guard lk(shared->settings->lock);
            copy = shared->settings->record;
        }
        setup::start_key_watch(*shared, copy, platform::system_desktop(), core::base::system_clock());
        core::base::log_info(kTarget, "start: the key watch listens for {}", copy.shortcut);
    }
    const auto flow = start_take_flow(app, shared, runtime);
    dictation::stop_paste_last_key();
    start_voice_edit(app, shared, runtime, dictation::take_lock(), core::transform::local_server_address(env));
    auto ui = make_shell_ui(app);
    if (person) runtime.spawn_blocking([shared, ui] { signin::check_session_at_start(*shared, *ui); });
    signin::spawn_sign_out_revoke_task(shared, runtime, ui);
    signin::start_preferences_refresh(app, shared);
    if (local_web::local_screens_wanted(*shared)) local_web::start_notes_sync(app);
    // The background update checks, for the build's update configuration.
    updater::start_update_loops(app, context);
    log_speech_plan(SpeechPlan{shared->speech->preload(), static_cast<std::uint64_t>(shared->speech->keep().count())});
    start_meeting_uploads(app);
    install_meeting_saves();
    install_account_changes(app);
    spawn_gone_wipe(app);
    install_page_sides();
    install_meeting_commands();
    start_meeting_tasks(app);
    // The recorder's recording state, record control and recording bar follow every new link.
    velto_connect::flow::install_recording();
    velto_connect::flow::auto_reconnect::install();
    set_recorder_reconnect([](platform::App& shell) { velto_connect::flow::auto_reconnect::launch(shell); });
    reconnect_recorder_at_start(app);
    // Shortcuts and the tray menu from the settings in force.
    {
        core::settings::Settings copy;
        {
            std::lock_guard lk(shared->settings->lock);
            copy = shared->settings->record;
        }
        calendar::set_meeting_shortcut(app, copy);
        dictation::register_paste_last_key(flow, core::shortcuts::paste_last_preset_in_force(copy));
    }
    // The first window.
    first_window(app, *shared, args);
    return {};
}

}  // namespace velto::app::setup
