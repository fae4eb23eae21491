#include "app/signin/app_ui.h"

#include <algorithm>
#include <mutex>

#include "app/notify/notes_watch.h"
#include "app/offline/offline_watch.h"
#include "app/signin/account_preferences.h"
#include "app/signin/sign_in_method.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/notices.h"
#include "app/ui/sign_in_texts.h"
#include "app/ui/web_profile.h"
#include "app/ui/web_rules.h"
#include "app/usage/usage.h"
#include "app/windows/interface_opener.h"
#include "core/base/log.h"

namespace velto::app::signin {
namespace {

struct SignInWindow {
    std::mutex mu;
    std::optional<std::string> label;
};

// Kept for the whole process: a sign-in task may still reach it while the process ends.
SignInWindow& sign_in_window() {
    static auto* slot = new SignInWindow();
    return *slot;
}

std::optional<platform::WindowInfo> find_window(platform::App& app, std::string_view label) {
    for (auto& w : app.windows())
        if (w.label == label) return w;
    return std::nullopt;
}

struct PagePersonClearer {
    std::mutex mu;
    std::function<void()> clear;
};
PagePersonClearer& page_person_clearer() {
    static auto* slot = new PagePersonClearer();
    return *slot;
}

}  // namespace

void set_page_person_clearer(std::function<void()> clear) {
    auto& slot = page_person_clearer();
    std::lock_guard lk(slot.mu);
    slot.clear = std::move(clear);
}

namespace {
struct PersonChangeSlot {
    std::mutex mu;
    std::function<void(platform::App&)> follow;
};
PersonChangeSlot& person_change_slot() {
    static PersonChangeSlot slot;
    return slot;
}
}  // namespace

void set_person_change_follower(std::function<void(platform::App&)> follow) {
    auto& slot = person_change_slot();
    std::lock_guard lk(slot.mu);
    slot.follow = std::move(follow);
}

namespace {
struct SignedInUploader {
    std::mutex mu;
    std::function<void(platform::App&)> upload;
};
SignedInUploader& signed_in_uploader() {
    static auto* slot = new SignedInUploader();
    return *slot;
}
}  // namespace

void set_signed_in_uploader(std::function<void(platform::App&)> upload) {
    auto& slot = signed_in_uploader();
    std::lock_guard lk(slot.mu);
    slot.upload = std::move(upload);
}

void remember_sign_in_window(std::optional<std::string> label) {
    auto& slot = sign_in_window();
    std::lock_guard lk(slot.mu);
    slot.label = std::move(label);
}

std::optional<std::string> take_sign_in_window(platform::App& app) {
    std::optional<std::string> label;
    {
        auto& slot = sign_in_window();
        std::lock_guard lk(slot.mu);
        label.swap(slot.label);
    }
    if (!label) return std::nullopt;
    const auto window = find_window(app, *label);
    if (!window) return std::nullopt;
    if (window->visible) return label;
    // A minimised window is still the one the person started from.
    const auto control = app.window_control(*label);
    if (control && control->is_minimized().value_or(false)) return label;
    return std::nullopt;
}

void raise_window(platform::App& app, std::string_view label) { ui::raise_window(app, label); }

void close_web_windows(platform::App& app, KeepRecentWebWindow keep) {
    ui::close_web_windows(app, keep == KeepRecentWebWindow::Yes);
}

bool web_window_visible(platform::App& app) {
    for (const auto label : {kWebWindow, kLocalWebWindow})
        if (const auto window = find_window(app, label); window && window->visible) return true;
    return false;
}

void emit_app_event(platform::App& app, std::string_view event) {
    const auto windows = app.windows();
    const auto notice = std::find_if(windows.begin(), windows.end(),
                                     [](const platform::WindowInfo& w) { return w.label == kHomeNoticeLayer; });
    if (notice != windows.end()) app.emit_to(kHomeNoticeLayer, event, platform::Json());
    for (const auto& w : windows)
        if (w.label != kHomeNoticeLayer) app.emit_to(w.label, event, platform::Json());
}

std::string_view home_screen(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    const bool signed_in = state && state->session && state->session->is_signed_in();
    return signed_in ? "home_signed_in" : "home_signed_out";
}

void AppUi::emit_app_event(std::string_view event) { signin::emit_app_event(app_, event); }

void AppUi::emit_to_home(std::string_view event) {
    if (find_window(app_, kHomeNoticeLayer)) app_.emit_to(kHomeNoticeLayer, event, platform::Json());
    app_.emit_to(state::kHomeWindow, event, platform::Json());
    // The Your velto layer runs the same page: it speaks the account's language as the home does.
    if ((event == "language-changed" || event == "account-preferences-changed") && find_window(app_, kYourVeltoLayer))
        app_.emit_to(kYourVeltoLayer, event, platform::Json());
    // The pill speaks the interface language too, and changes with the home, not at its next load.
    if (event == "language-changed" && find_window(app_, ui::kIndicatorLabel))
        app_.emit_to(ui::kIndicatorLabel, event, platform::Json());
}

void AppUi::show_home() { ui::show_home(app_); }

void AppUi::notify_sign_in_error(const session::SignInError& error) { ui::notify_sign_in_error(app_, error); }

void AppUi::rebuild_menu() { state::subsystems().tray->refresh(app_); }
void AppUi::refresh_tray() { state::subsystems().tray->refresh(app_); }
void AppUi::forget_sign_in_window() { remember_sign_in_window(std::nullopt); }

void AppUi::show_signed_in() {
    const auto label = take_sign_in_window(app_);
    if (label && *label != state::kHomeWindow && *label != kHomeNoticeLayer) return raise_window(app_, *label);
    windows::open_interface(app_, std::nullopt);
}

void AppUi::close_web_windows(KeepRecentWebWindow keep) { signin::close_web_windows(app_, keep); }

void AppUi::hide_web_windows() {
    for (const auto label : {kWebWindow, kLocalWebWindow})
        if (find_window(app_, label)) (void)app_.hide_window(label);
}

void AppUi::close_windows_at_sign_out() {
    signin::close_web_windows(app_, KeepRecentWebWindow::No);
    clear_web_profile({"home", "indicator"});
}

void AppUi::clear_web_profile(const std::vector<std::string_view>& labels) {
    if (auto state = app_.state().try_get<state::AppState>(); state && state->web_profile_gate)
        (void)ui::clear_web_profile(app_, *state->web_profile_gate, labels);
}

void AppUi::clear_at_sign_out(const std::optional<std::string>& person) { notify::clear_at_sign_out(app_, person); }

void AppUi::track(std::string_view event) {
    state::subsystems().usage->track(std::string(event), nlohmann::json::object());
}
void AppUi::track_sign_in_completed() { signin::track_sign_in_completed(); }

void AppUi::start_signed_in_tasks() {
    auto state = app_.state().try_get<state::AppState>();
    if (!state) return;
    auto& runtime = state::command_runtime();
    runtime.spawn_blocking([state] { name_this_pc_sign_in(*state); });
    // The task may outlive this object: it keeps the live shell handle, or takes the shell's own.
    auto ui = live_ ? std::make_shared<AppUi>(live_) : make_app_ui(app_);
    runtime.spawn_blocking([ui, state] { apply_account_preferences(*state, *ui); });
    notify::resume_note_watches(app_);
    std::function<void(platform::App&)> upload;
    {
        auto& slot = signed_in_uploader();
        std::lock_guard lk(slot.mu);
        upload = slot.upload;
    }
    if (upload) runtime.spawn_blocking([live = state::LiveApp::of(app_), upload] { upload(*live); });
}

void AppUi::reset_offline_for_user() {
    if (auto offline = offline::installed()) offline->reset_for_user();
}

void AppUi::clear_page_person() {
    std::function<void()> clear;
    {
        auto& slot = page_person_clearer();
        std::lock_guard lk(slot.mu);
        clear = slot.clear;
    }
    if (clear) clear();
}

void AppUi::person_changed() {
    std::function<void(platform::App&)> follow;
    {
        auto& slot = person_change_slot();
        std::lock_guard lk(slot.mu);
        follow = slot.follow;
    }
    if (follow) follow(app_);
}

void AppUi::on_session_expired() {
    auto state = app_.state().try_get<state::AppState>();
    if (!state || !state->session) return;
    queue_deleted_account();
    const auto key = ui::session_end_key(state->session->take_end_reason());
    if (key != "signin.expiredEmail" && key != "signin.accountDeleted") return ui::notify_key(app_, *state, key);
    ui::set_sign_out_notice_key(key);
    show_home();
    emit_app_event("session-changed");
    rebuild_menu();
}

void AppUi::queue_deleted_account() { ui::queue_deleted_account(app_); }

bool AppUi::web_window_visible() { return signin::web_window_visible(app_); }

void AppUi::track_error_shown(std::string_view text_key) { usage::track_error_shown(home_screen(app_), text_key); }

void AppUi::mark_online() { offline::report_online(); }
void AppUi::mark_offline(std::string_view text) { offline::report_offline(text); }

std::shared_ptr<SessionEndUi> make_app_ui(platform::App& app) {
    return std::make_shared<AppUi>(std::make_shared<state::LiveApp>(app));
}

}  // namespace velto::app::signin
