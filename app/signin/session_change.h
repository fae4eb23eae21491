#pragma once
// Bringing the per-person parts of the application in line with the session after the signed-in
// person may have changed (a sign-in, a sign-out, a held sign-in settled, a session check), and the
// narrow interface through which the window, tray, notification and usage parts follow along.
//
// apply_session_change blocks (it loads the history and touches files): call it from a task. It
// never holds two locks at once: the session's own locks, then the history lock, each alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/session.h"
#include "app/state/app_state.h"
#include "platform/sealer.h"

namespace velto::app::signin {

// Whether a visible web window the person used lately may stay open a little longer.
enum class KeepRecentWebWindow : bool { No, Yes };

// What the interface side does when the sign-in state changes. The window, tray, notification and
// usage parts implement it; every member does nothing by default.
class SignInUi {
public:
    virtual ~SignInUi() = default;
    // An event without payload to the home window and its notice layer.
    virtual void emit_to_home(std::string_view /*event*/) {}
    // An event without payload to the home window's notice layer, then to every window.
    virtual void emit_app_event(std::string_view /*event*/) {}
    virtual void show_home() {}
    virtual void notify_sign_in_error(const session::SignInError& /*error*/) {}
    virtual void rebuild_menu() {}
    virtual void refresh_tray() {}
    // Forgets the window a sign-in was started from.
    virtual void forget_sign_in_window() {}
    // After a finished sign-in: raises the window it was started from, or opens the screens window.
    virtual void show_signed_in() {}
    virtual void close_web_windows(KeepRecentWebWindow /*keep*/) {}
    // Hides the "velto" and "velto-local" windows while the sign-out clears up behind them.
    virtual void hide_web_windows() {}
    // After the read store changed owner: the web windows close and the web profile is cleared (a task).
    virtual void close_windows_at_sign_out() {}
    // Clears the web profile through the first of these windows that exists, waiting for it.
    virtual void clear_web_profile(const std::vector<std::string_view>& /*labels*/) {}
    // Clears the notes watch of this person (when given) and the application's notifications.
    virtual void clear_at_sign_out(const std::optional<std::string>& /*person*/) {}
    // A usage event without properties.
    virtual void track(std::string_view /*event*/) {}
    // The usage event of a finished sign-in, with the way the person chose when it started.
    virtual void track_sign_in_completed() {}
    // Somebody is signed in after a change: the naming of this PC's sign-in and the refresh of the
    // account's preferences start as tasks.
    virtual void start_signed_in_tasks() {}
    // The offline state of another person is cleared.
    virtual void reset_offline_for_user() {}
    // The Your velto page belongs to nobody any more (the sign-out clears it before this PC's
    // presence at the move service goes).
    virtual void clear_page_person() {}
    // The signed-in person may have changed: the recorder flow follows (a task).
    virtual void person_changed() {}
};

// A stand-in that does nothing, for the parts whose interface is not built yet.
SignInUi& no_ui();

// Every per-person part follows the session record: the totals of others removed, the history of
// the signed-in person (or none) loaded, the read store opened for the person, web windows closed
// for nobody, the ended person's notifications cleared, the signed-in tasks started, the offline
// state of another person cleared, then "session-changed" and "history-changed".
void apply_session_change(state::AppState& state, KeepRecentWebWindow keep_recent_web_window, SignInUi& ui);

// The read store opened for the signed-in person (its owner dropped for nobody); true when it
// changed owner, or when it failed to open after it had started to wipe another person's copies.
// Before such a wipe the gate of the web profile closes.
bool open_read_store(state::AppState& state);
// The same; a change of owner closes the gate of the web profile, then the web windows close and
// the profile is cleared.
void reopen_read_store(state::AppState& state, SignInUi& ui);
// After the read store changed owner: the web windows close, then the web profile is cleared.
void close_windows_after_owner_change(SignInUi& ui);

namespace detail {
// Tests seal the history with their own key instead of the user's (none: the user's sealer).
void set_history_sealer(const platform::Sealer* sealer);
}  // namespace detail

}  // namespace velto::app::signin
