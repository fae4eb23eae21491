/*
 * Asks the service whether the kept token still holds and turns the answer into calls on the
 * per-person parts and the interface. A check ends in one of three ways, carried as an expected
 * value: still valid, ended, or an error when no usable answer came, and on an error
 * apply_session_change is not called. The checks of a running program react through
 * after_session_check, while the check at start has its own reactions. A held sign-in is settled
 * before the token is read, since settling it may change the session.
 */
#include "app/signin/session_check.h"

#include "app/session/recheck.h"
#include "core/base/log.h"

namespace velto::app::signin {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

bool meeting_recording(state::AppState& state) { return state.meeting.copy() != nullptr; }

}  // namespace

// The session change runs first, so the home window, its notice layer and the tray are refreshed
// only once the parts belong to the named person.
void HeldReactions::kept() {
    apply_session_change(state_, KeepRecentWebWindow::No, ui_);
    ui_.track_sign_in_completed();
    ui_.show_home();
    ui_.emit_to_home("pending-changed");
    ui_.refresh_tray();
}

// No session change is applied here, so the "session-changed" event and the menu, which otherwise
// follow from it, are brought up to date by hand.
void HeldReactions::failed(const session::SignInError& error) {
    ui_.show_home();
    ui_.notify_sign_in_error(error);
    ui_.emit_to_home("session-changed");
    ui_.rebuild_menu();
}

void HeldReactions::ended() {
    ui_.emit_to_home("session-changed");
    ui_.rebuild_menu();
}

// A valid session costs nothing more unless the person-changed mark was set. An ended one always
// runs the full change, and this is the one place here that lets a recently used web window stay a
// little longer.
void after_session_check(state::AppState& state, SessionValid valid, SessionEndUi& ui) {
    if (valid == SessionValid::Yes) {
        if (state.session->take_person_changed()) apply_session_change(state, KeepRecentWebWindow::No, ui);
        return;
    }
    apply_session_change(state, KeepRecentWebWindow::Yes, ui);
    ui.queue_deleted_account();
    // While a meeting records, the notice waits for the meeting's own end.
    if (!meeting_recording(state)) ui.on_session_expired();
}

// An error returns before after_session_check, so a request that got no answer never sets off the
// reactions to an ended session.
CheckAnswer check_session(state::AppState& state, std::string_view token, SessionEndUi& ui) {
    auto answer = session::recheck(*state.session, token);
    if (!answer) return std::unexpected(session::SignInError(std::move(answer.error())));
    after_session_check(state, *answer ? SessionValid::Yes : SessionValid::No, ui);
    return *answer;
}

CheckAnswer check_current_session(state::AppState& state, SessionEndUi& ui) {
    const auto token = state.session->token();
    if (!token) return true;
    return check_session(state, *token, ui);
}

void session_check_task(state::AppState& state, std::string_view refused_token, SessionEndUi& ui) {
    // Only while the refused token is still the session's: a sign-out or a new sign-in came first
    // otherwise, and there is nothing to check.
    if (!state.session->is_current_token(refused_token)) return;
    const auto answer = check_session(state, refused_token, ui);
    // An ended session needs nothing more here, because check_session has already run its
    // reactions.
    if (answer && *answer && state.session->deletion_requested()) {
        ui.emit_to_home("pending-changed");
        ui.refresh_tray();
    }
}

// The task may outlive the caller, so it owns the token text and shares ownership of the state and
// the interface; session_check_task only borrows them.
void spawn_session_check(std::shared_ptr<state::AppState> state, std::string refused_token,
                         core::base::Runtime& runtime, std::shared_ptr<SessionEndUi> ui) {
    (void)runtime.spawn_blocking([state = std::move(state), token = std::move(refused_token), ui = std::move(ui)] {
        session_check_task(*state, token, *ui);
    });
}

SettleAnswer settle_session(state::AppState& state, SessionEndUi& ui) {
    HeldReactions reactions(state, ui);
    (void)session::await_held(state.session, reactions);
    // Read after the held sign-in is settled, because kept() already sends "pending-changed"
    // itself. Only a change made by the check below counts: false before and true after sends the
    // event, true both times does not.
    const bool deletion_before = state.session->deletion_requested();
    const auto answer = check_current_session(state, ui);
    if (answer && *answer) {
        ui.mark_online();
        if (state.session->deletion_requested() != deletion_before) {
            ui.emit_to_home("pending-changed");
            ui.refresh_tray();
        }
        return SettleAnswer::SignedIn;
    }
    if (answer) return SettleAnswer::SignedOut;
    const auto& error = answer.error().auth;
    core::base::log_info(kTarget, "session check: no answer: {}", error.log_text());
    // Only a wrapped ServiceUnavailable error with a retryable text marks the application offline;
    // other errors are just logged.
    if (answer.error().own == session::SignInError::kWrapped &&
        error.kind == core::auth::AuthError::Kind::ServiceUnavailable && error.text &&
        core::auth::is_retryable(*error.text))
        ui.mark_offline(*error.text);
    return SettleAnswer::NoAnswer;
}

// SignedOut means that this very check ended the session: without a token check_current_session
// gives true, so a later focus does not bring up home again.
void settle_session_on_focus(state::AppState& state, SessionEndUi& ui) {
    if (settle_session(state, ui) == SettleAnswer::SignedOut && !ui.web_window_visible()) ui.show_home();
}

void check_session_at_start(state::AppState& state, SessionEndUi& ui) {
    const auto token = state.session->token();
    if (!token) {
        (void)state.session->take_person_changed();
        apply_session_change(state, KeepRecentWebWindow::No, ui);
        return;
    }
    const auto answer = session::recheck(*state.session, *token);
    if (!answer) {
        core::base::log_warn(kTarget, "session check: {}", answer.error().log_text());
        return;
    }
    // Unlike after_session_check, this applies the change even for the same person, since it is
    // also what loads the history and opens the read store. The mark is taken and dropped so that
    // the next check does not apply the same change twice.
    if (*answer) {
        (void)state.session->take_person_changed();
        apply_session_change(state, KeepRecentWebWindow::No, ui);
        return;
    }
    apply_session_change(state, KeepRecentWebWindow::No, ui);
    ui.track_error_shown("signin.expired");
    ui.on_session_expired();
}

void name_this_pc_sign_in(state::AppState& state) {
    auto& session = *state.session;
    if (session.email_code_owed() || session.totp_owed()) return;
    const auto user = session.signed_in_user();
    if (!user) return;
    // The person and the token come from two separate calls; passing the id ties the second to the
    // first should the session change in between.
    const auto token = session.token_for_user(user->id);
    if (!token || !state.api) return;
    // The request lets the service name this PC's sign-in; the answer is not needed.
    const auto sent = state.api->send(state.api->request("GET", state.api->url("/v1/me/sessions"), *token));
    if (!sent) core::base::log_debug(kTarget, "this PC's sign-in was not named: {}", sent.error().display());
}

}  // namespace velto::app::signin
