#pragma once
// The interface side of the sign-in flows in the running program: events to the home window and its
// notice layer, the home window, the tray, the sign-in failure notice, the window a sign-in was
// started from, the web windows, the notes watch at sign-out, usage events and the offline state.
//
// Safe from any thread: the shell queues its own work, and the kept sign-in window label has a lock
// of its own, held only to read or write it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/web_profile_gate.h"
#include "app/signin/session_check.h"
#include "app/state/shell_life.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

inline constexpr std::string_view kHomeNoticeLayer = "home-notice";
inline constexpr std::string_view kYourVeltoLayer = "your-velto";
inline constexpr std::string_view kWebWindow = "velto";
inline constexpr std::string_view kLocalWebWindow = "velto-local";

// Keeps the label of the window a sign-in was started from; none forgets it.
void remember_sign_in_window(std::optional<std::string> label);
// Takes the kept label (none is kept afterwards); gives it while that window exists and is visible
// or minimised.
std::optional<std::string> take_sign_in_window(platform::App& app);
// Brings the window to the front; a failure is dropped.
void raise_window(platform::App& app, std::string_view label);
// Closes the "velto" and "velto-local" windows. With keep on, a visible "velto" stays while the app
// had the focus less than 600 s ago (the person may be using it); the idle-window task closes it later.
void close_web_windows(platform::App& app, KeepRecentWebWindow keep);
// Whether the "velto" or the "velto-local" window exists and is visible.
bool web_window_visible(platform::App& app);
// An event without payload to the home window's notice layer, then to every other window.
void emit_app_event(platform::App& app, std::string_view event);
// The home window's screen name for usage events: "home_signed_in" or "home_signed_out".
std::string_view home_screen(platform::App& app);

// What clears the Your velto page's person (the recorder flow sits above the sign-in and installs
// it at set-up); none: nothing to clear.
void set_page_person_clearer(std::function<void()> clear);
// What follows a change of the signed-in person in the recorder flow (installed at set-up); none:
// nothing.
void set_person_change_follower(std::function<void(platform::App&)> follow);
// The upload of the person's meetings that wait, started (as a blocking task) whenever somebody is
// signed in after a change, as a start starts it: what a signed-out start found waiting goes up
// with the sign-in. The meeting upload sits above the sign-in and installs it at set-up; none:
// nothing.
void set_signed_in_uploader(std::function<void(platform::App&)> upload);

class AppUi final : public SessionEndUi {
public:
    explicit AppUi(platform::App& app) : app_(app) {}
    // Reaches the shell only while it lives: for tasks that may outlive it.
    explicit AppUi(std::shared_ptr<state::LiveApp> live) : app_(*live), live_(std::move(live)) {}
    // To the home window's notice layer, then to the home window.
    void emit_to_home(std::string_view event) override;
    void emit_app_event(std::string_view event) override;
    void show_home() override;
    void notify_sign_in_error(const session::SignInError& error) override;
    void rebuild_menu() override;
    void refresh_tray() override;
    void forget_sign_in_window() override;
    void show_signed_in() override;
    void close_web_windows(KeepRecentWebWindow keep) override;
    void hide_web_windows() override;
    void close_windows_at_sign_out() override;
    void clear_web_profile(const std::vector<std::string_view>& labels) override;
    void clear_at_sign_out(const std::optional<std::string>& person) override;
    void track(std::string_view event) override;
    void track_sign_in_completed() override;
    void start_signed_in_tasks() override;
    void reset_offline_for_user() override;
    void clear_page_person() override;
    void person_changed() override;
    void on_session_expired() override;
    // The account the service reported as deleted goes to the removal of its local data.
    void queue_deleted_account() override;
    bool web_window_visible() override;
    void track_error_shown(std::string_view text_key) override;
    void mark_online() override;
    void mark_offline(std::string_view text) override;

private:
    platform::App& app_;
    std::shared_ptr<state::LiveApp> live_;
};

// The live form, for tasks of the run time.
std::shared_ptr<SessionEndUi> make_app_ui(platform::App& app);

}  // namespace velto::app::signin
