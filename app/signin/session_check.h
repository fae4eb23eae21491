#pragma once
// The checks of the kept session and the small sign-in tasks that keep the interface and the
// background work in step with it: the check after the service refused a token, the check of the
// current session, the settling of a held sign-in followed by that check, the check at start and
// the naming of this PC's sign-in at the service.
//
// Every operation blocks on service calls (30 s each at most): run them on the blocking pool. They
// take no lock of their own; the session state locks itself briefly, never across a request.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/session/naming.h"
#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"

namespace velto::app::signin {

// True: the session is still valid (or nobody is signed in); false: the check ended it.
using CheckAnswer = std::expected<bool, session::SignInError>;

// What the interface does after a check found the session ended; by default nothing.
class SessionEndUi : public SignInUi {
public:
    // An account the service reported as deleted is queued for local removal.
    virtual void queue_deleted_account() {}
    // Picks the notice for the ended session and shows home.
    virtual void on_session_expired() {}
    // The window labelled "velto" or "velto-local" exists and is visible.
    virtual bool web_window_visible() { return false; }
    // The usage event "error_shown" on the home screen with the code of this text key.
    virtual void track_error_shown(std::string_view /*text_key*/) {}
    // The offline state: the service answered again, or a retryable failure with its text.
    virtual void mark_online() {}
    virtual void mark_offline(std::string_view /*text*/) {}
};

// A follow-up run of a held sign-in reacts through the interface and the session change.
class HeldReactions final : public session::HeldSignInReactions {
public:
    HeldReactions(state::AppState& state, SignInUi& ui) : state_(state), ui_(ui) {}
    void kept() override;
    void failed(const session::SignInError& error) override;
    void ended() override;

private:
    state::AppState& state_;
    SignInUi& ui_;
};

// What a check of the session found.
enum class SessionValid : bool { No, Yes };
void after_session_check(state::AppState& state, SessionValid valid, SessionEndUi& ui);
CheckAnswer check_session(state::AppState& state, std::string_view token, SessionEndUi& ui);
// Nobody signed in: still valid, without a request.
CheckAnswer check_current_session(state::AppState& state, SessionEndUi& ui);
// After a refused reply: checks once while the refused token is still the current one.
void session_check_task(state::AppState& state, std::string_view refused_token, SessionEndUi& ui);
void spawn_session_check(std::shared_ptr<state::AppState> state, std::string refused_token,
                         core::base::Runtime& runtime, std::shared_ptr<SessionEndUi> ui);

enum class SettleAnswer : std::uint8_t { SignedOut = 0, SignedIn = 1, NoAnswer = 2 };
// A held sign-in settled, then the current session checked.
SettleAnswer settle_session(state::AppState& state, SessionEndUi& ui);
// The same when a window gains focus; shows home when the session ended and no web window is up.
void settle_session_on_focus(state::AppState& state, SessionEndUi& ui);
void check_session_at_start(state::AppState& state, SessionEndUi& ui);
// Has the service name this PC's sign-in (GET /v1/me/sessions); failures only go to the debug log.
void name_this_pc_sign_in(state::AppState& state);

}  // namespace velto::app::signin
