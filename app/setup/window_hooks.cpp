#include "app/setup/window_hooks.h"

#include <cstdint>

#include "app/commands/command_sides.h"
#include "app/commands/sign_out_commands.h"
#include "app/handoff/handoff.h"
#include "app/notify/deep_links.h"
#include "app/offline/notes_sync_wake.h"
#include "app/recorder_test/tool.h"
#include "app/setup/shell_ui.h"
#include "app/signin/account_preferences.h"
#include "app/signin/session_check.h"
#include "app/signin/sign_in_callback.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/state/uptime.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/notices.h"
#include "app/ui/pill.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "app/usage/usage.h"
#include "app/velto_import/row_commands.h"
#include "app/windows/home_marks.h"
#include "app/windows/window_events.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/base/url.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kScheme = "com.velto.dictation";
constexpr std::string_view kOpenInAccount = "com.velto.dictation://open-in-account";

constexpr std::uint64_t kLocalRefreshGapMs = 60'000;

bool is_web_window(std::string_view label) { return label == handoff::kWebWindow || label == handoff::kLocalWindow; }

// The home window closed: the quit question that waits is answered with no; a pending
// still-signed-in notice shows.
void home_closed(platform::App& app) {
    commands::command_sides()->answer_quit(commands::QuitAnswer::No);
    if (auto state = app.state().try_get<state::AppState>(); state && state->session)
        commands::still_signed_in_notice(app, *state);
}

void window_closing(platform::App& app, const std::string& label, platform::WindowEvent& event) {
    event.prevent_close = true;
    if (!app.hide_window(label)) core::base::panic("an own window that asked to close can be hidden");
    ui::show_close_hint(app);
    if (label == "home") {
        // The person is done with the page: a part it was asked for does not come back with it.
        windows::clear_page_requested();
        home_closed(app);
    }
    // Nobody signed in: the web application's window goes rather than waiting hidden.
    if (label == handoff::kWebWindow) {
        auto state = app.state().try_get<state::AppState>();
        if (state && state->session && !state->session->is_signed_in()) {
            app.close_window(label);
            return;
        }
    }
}

void window_focused(platform::App& app, const std::string& label) {
    // The account's preferences are read again, at most once every 10 s.
    (void)signin::refresh_account_preferences(app);
    if (label == handoff::kLocalWindow) {
        // The offline notes copy is refreshed when its last pass is a minute old.
        const std::uint64_t last = offline::notes_sync_last_wait_ms().load();
        if (state::uptime_ms() - last >= kLocalRefreshGapMs) offline::notes_sync_wake().give();
    }
    if (is_web_window(label)) ui::tell_app_shown(app, label);
    if (label == handoff::kWebWindow) {
        auto state = app.state().try_get<state::AppState>();
        if (state && state->session && state->session->home_notice_due(core::base::system_clock().steady_now()))
            state::command_runtime().spawn_blocking(
                [state, ui = make_shell_ui(app)] { signin::settle_session_on_focus(*state, *ui); });
    }
}

}  // namespace

bool is_own_window(std::string_view label) { return label == "home" || is_web_window(label); }

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    // Places, capture protection and the start-up list first (a close request saves the place).
    app::windows::on_window_event(app, label, event);
    if (is_web_window(label)) handoff::on_web_window_event(app, label, event);
    recorder_test::on_window_event(app, label, event);
    switch (event.kind) {
        case Kind::Created: return;
        case Kind::CloseRequested:
            if (is_own_window(label)) window_closing(app, label, event);
            break;
        case Kind::Moved:
        case Kind::Resized:
            if (label == ui::kIndicatorLabel && event.kind == Kind::Moved) ui::on_indicator_moved(app);
            break;
        case Kind::Focused:
            if (label == handoff::kWebWindow) ui::note_app_focus(true);
            usage::on_window_focus(app, label);
            window_focused(app, label);
            break;
        case Kind::Blurred:
            if (label == handoff::kWebWindow) ui::note_app_focus(false);
            usage::on_window_blur(app, label);
            break;
        case Kind::Destroyed:
            if (is_web_window(label)) {
                // Its layers went with it: a part asked for one of them is done.
                windows::clear_page_requested();
                ui::replace_indicator_after_close(app);
            }
            break;
    }
    if (label == handoff::kWebWindow && event.kind != Kind::Destroyed && app.is_web_window(label))
        ui::drop_web_window_when_signed_out(app);
    // A moved, resized or closed web window: the pill keeps clear of it.
    if (is_web_window(label) && event.kind != Kind::Focused && event.kind != Kind::Blurred) ui::replace_indicator(app);
}

void on_page_loaded(platform::App& app, const std::string& label) {
    auto* marks = handoff::marks_of(label);
    if (marks && marks->page_changed.exchange(false)) marks->unsaved.store(false);
    // A page of the web application in the web window: is it still the person's own?
    if (label != handoff::kWebWindow || !app.is_web_window(label)) return;
    auto state = app.state().try_get<state::AppState>();
    const auto url = app.current_url(label);
    const auto loaded = url ? core::base::parse_absolute_url(*url) : std::unexpected(std::string());
    if (state && loaded && ui::same_origin(*loaded, ui::web_base(*state))) {
        ui::check_web_window_account(app);
        // The page may follow a change of the account's language made on the page before it: velto's
        // own windows follow it at once, not at the next periodic read.
        signin::refresh_account_preferences_now(app);
    }
    // A page just loaded gets the import's progress (read off the event thread).
    if (state)
        (void)state::command_runtime().spawn_blocking(
            [live = state::LiveApp::of(app), state] { velto_import::push_progress(*live, *state); });
}

void on_deep_link_urls(platform::App& app, const std::vector<std::string>& urls) {
    for (const auto& url : urls)
        if (!core::base::parse_absolute_url(url)) return;
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    const auto n = state::subsystems();
    for (const auto& url : urls) {
        const auto parsed = core::base::parse_absolute_url(url);
        if (parsed->scheme() != kScheme) continue;
        if (n.call_offers->parse_offer_link(url) || n.notes->open_note_id(url) ||
            app::notify::parse_still_recording(url) || url.starts_with(kOpenInAccount))
            continue;
        signin::on_sign_in_callback(state, url, signin::AtStart::No, state::command_runtime(), make_shell_ui(app));
    }
}

}  // namespace velto::app::setup
