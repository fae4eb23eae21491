#pragma once
// The account cards of the home page: keeping an account whose deletion is pending
// (`keep_account`), and the second factor the service may ask for first: a code sent by e-mail
// (`send_email_code`, `check_email_code`) or one from an authenticator app or a recovery code
// (`check_totp_code`). Each body asks the service once or twice and brings the session's marks,
// the home page, the tray and the background work in line with the answer.
//
// Blocking (service calls, 30 s each at most): run the bodies as command tasks. They keep nothing
// of their own; every session mark names the token the body started with, so a sign-out or a new
// sign-in meanwhile leaves the new session alone. No token, typed code or address is logged.
#include <memory>
#include <string>
#include <string_view>

#include "app/commands/answer_records.h"
#include "app/state/app_state.h"
#include "core/service/error.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

// What the account commands set going around them. The running program's form reaches the home
// window, the tray, the notifications and the run time's tasks; tests count the calls.
class AccountFollowUps {
public:
    virtual ~AccountFollowUps() = default;
    // "pending-changed" without payload to the home window and its notice layer.
    virtual void pending_changed() = 0;
    virtual void refresh_tray() = 0;
    // A desktop notification with the interface text of the key.
    virtual void notify_key(std::string_view key) = 0;
    // One background pass of the pending-meetings upload, not awaited.
    virtual void start_upload_pass() = 0;
    // The task that names this PC's sign-in at the service, not awaited.
    virtual void start_naming() = 0;
    // A background check of the session after the service refused the token.
    virtual void spawn_session_check(const std::string& token) = 0;
    // The person behind the token changed: the per-person parts follow, windows kept a while.
    virtual void person_changed() = 0;
    // A re-check ended the session: everything follows at once, the deleted account is queued for
    // removal and, unless a meeting records, the ended session is shown.
    virtual void session_ended() = 0;
};

// The running program's follow-ups for a command of this app.
std::shared_ptr<AccountFollowUps> app_follow_ups(platform::App& app, std::shared_ptr<state::AppState> state);

// What keep_account settled on, before its follow-up runs.
enum class KeepOutcome : std::uint8_t {
    Cancelled,
    NothingToKeep,
    InProgress,
    CodeFirst,
    SessionRefused,
    SessionEnded,
    Failed,
};

// Sorts a failed deletion look-up or cancel: a second factor owed is marked on the session for the
// token (CodeFirst), a refused token is SessionRefused, a request that cannot be called off is
// InProgress, anything else Failed.
KeepOutcome keep_refusal_outcome(const core::service::ApiError& failure, session::Session& session,
                                 std::string_view token);

// "kept", "inProgress", "codeFirst" or "failed".
std::string keep_account(state::AppState& state, AccountFollowUps& ui);

// The e-mail code is no longer owed: the mark goes and what waited for it starts again.
CodeAnswer email_code_accepted(state::AppState& state, AccountFollowUps& ui, std::string_view token);
enum class CodeStep : bool { Sending, Checking };
// Turns a failure of sending or checking into the answer, after one warning line.
CodeAnswer email_code_refused(state::AppState& state, AccountFollowUps& ui, std::string_view token,
                              const core::service::ApiError& failure, CodeStep step);

CodeAnswer send_email_code(state::AppState& state, AccountFollowUps& ui);
CodeAnswer check_email_code(state::AppState& state, AccountFollowUps& ui, std::string_view code);

CodeAnswer totp_accepted(state::AppState& state, AccountFollowUps& ui, std::string_view token);
CodeAnswer check_totp_code(state::AppState& state, AccountFollowUps& ui, std::string_view code);

}  // namespace velto::app::commands
