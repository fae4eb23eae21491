/*
 * Takes a callback link through to a stored session and reports how that ended.
 * on_sign_in_callback drops repeats and starts a task, in which sign_in_with does the exchange and
 * the naming, classify turns its result and the session's state into one handling, and
 * finish_sign_in carries out the reactions to it. The session's state is read only after
 * sign_in_with returns, because the same error is reported differently depending on who is signed
 * in or held by then.
 */
#include "app/signin/sign_in_callback.h"

#include <algorithm>

#include "app/session/naming.h"
#include "app/signin/sign_out.h"
#include "core/auth/callback.h"
#include "core/base/log.h"

namespace velto::app::signin {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
using session::SignInError;
using Own = SignInError::Own;

// The error keeps its own kind as a plain byte, so the enumerator is cast before comparing.
bool is_own(const SignInError& e, Own kind) { return e.own == static_cast<std::uint8_t>(kind); }

// Steps up to the naming: success when the session is kept.
std::expected<void, SignInError> sign_in_with(state::AppState& state, std::string_view address) {
    auto& session = *state.session;
    auto matched = session.match_callback(address);
    if (!matched) return std::unexpected(std::move(matched.error()));
    std::uint64_t generation = 0;
    {
        // A sign-out that is running ends first; the generation read after it tells a naming run
        // that a later sign-out or sign-in overtook it.
        std::lock_guard lk(sign_out_lock());
        generation = session.hold_generation();
    }
    // The link supplies only its parameters. The connection, the protocol and the request state or
    // verifier come from the attempt recorded when the sign-in started.
    auto token = core::auth::finish_sign_in(session.client(), matched->attempt.connection_id, matched->attempt.protocol,
                                            matched->attempt.request_state_or_verifier, matched->params);
    if (!token) return std::unexpected(SignInError(std::move(token.error())));
    auto& clock = *session.config().clock;
    // Taken between the exchange and the naming, so the time the naming spends waiting does not
    // move the moment the sign-in finished.
    const session::Moment finished{clock.system_now(), clock.steady_now()};
    const auto outcome = session::name_person({session::CheckGeneration::Yes, generation, std::move(*token), finished,
                                               state.session, session::AlreadyHeld::No});
    // Ended is turned into NoAttemptWaiting, which classify can ignore like a stray link. OnHold
    // and Failed leave by the same return; classify tells them apart by whether the session holds
    // a sign-in.
    switch (outcome.kind) {
        case session::NameOutcome::Kind::Kept: session.clear_login_pages(); return {};
        case session::NameOutcome::Kind::Ended: return std::unexpected(SignInError(Own::NoAttemptWaiting));
        case session::NameOutcome::Kind::OnHold:
        case session::NameOutcome::Kind::Failed: break;
    }
    return std::unexpected(outcome.error.value_or(SignInError(Own::NoAttemptWaiting)));
}

}  // namespace

// The look-up and the append share one lock, so of two threads bringing the same link only one
// gets true.
bool RecentCallbacks::accept(std::string_view address) {
    std::lock_guard lk(mu_);
    if (std::find(recent_.begin(), recent_.end(), address) != recent_.end()) return false;
    recent_.emplace_back(address);
    // The oldest entry goes first, and a repeat does not renew its place. After nine distinct
    // links the first is forgotten and would be accepted again.
    if (recent_.size() > kLimit) recent_.pop_front();
    return true;
}

RecentCallbacks& recent_callbacks() {
    static RecentCallbacks list;
    return list;
}

// The order of the tests matters. A link not from this app is ignored even while a sign-in is
// held. With NoAttemptWaiting, a signed-in person gives IgnoredSignedIn; signed out, a link to the
// running program gives Ignored, while one from the start arguments falls through to Held or
// Failure.
CallbackHandling classify(const std::expected<void, SignInError>& result, state::SignedIn signed_in, AtStart at_start,
                          HeldSignIn held) {
    if (result) return CallbackHandling::Success;
    const auto& error = result.error();
    if (is_own(error, Own::NotFromThisApp)) return CallbackHandling::Ignored;
    if (is_own(error, Own::NoAttemptWaiting)) {
        if (signed_in == state::SignedIn::Yes) return CallbackHandling::IgnoredSignedIn;
        if (at_start == AtStart::No) return CallbackHandling::Ignored;
    }
    return held == HeldSignIn::Yes ? CallbackHandling::Held : CallbackHandling::Failure;
}

void on_sign_in_callback(std::shared_ptr<state::AppState> state, std::string address, AtStart at_start,
                         core::base::Runtime& runtime, std::shared_ptr<SignInUi> ui) {
    // The address is remembered before its outcome is known, so a link that failed is not tried
    // again while it is among the recent ones.
    if (!recent_callbacks().accept(address)) return;
    // The task outlives this call; its outcome is reported through the log and the interface.
    (void)runtime.spawn_blocking([state = std::move(state), address = std::move(address), at_start,
                                  ui = std::move(ui)] { finish_sign_in(*state, address, at_start, *ui); });
}

CallbackHandling finish_sign_in(state::AppState& state, std::string_view address, AtStart at_start, SignInUi& ui) {
    const auto result = sign_in_with(state, address);
    const auto signed_in = state.session->is_signed_in() ? state::SignedIn::Yes : state::SignedIn::No;
    const auto held = state.session->has_held_sign_in() ? HeldSignIn::Yes : HeldSignIn::No;
    const auto handling = classify(result, signed_in, at_start, held);
    switch (handling) {
        case CallbackHandling::Success:
            // sign_in reads this mark to ask for a fresh login, so a finished sign-in removes it.
            forget_chosen_sign_out(state.data_folder / kChosenSignOutMark);
            apply_session_change(state, KeepRecentWebWindow::No, ui);
            ui.track_sign_in_completed();
            // When deletion of the account was requested, home is shown with that state instead of
            // the window the sign-in was started from.
            if (state.session->deletion_requested()) {
                ui.show_home();
                ui.emit_to_home("pending-changed");
                ui.refresh_tray();
            } else {
                ui.show_signed_in();
            }
            break;
        // The two ignored cases only log: the interface, the session's parts and the remembered
        // sign-in window stay as they are.
        case CallbackHandling::Ignored: core::base::log_warn(kTarget, "sign-in callback ignored"); break;
        case CallbackHandling::IgnoredSignedIn:
            core::base::log_warn(kTarget, "sign-in callback ignored: already signed in");
            break;
        case CallbackHandling::Failure:
            ui.forget_sign_in_window();
            core::base::log_error(kTarget, "sign-in: {}", result.error().to_text());
            ui.show_home();
            ui.notify_sign_in_error(result.error());
            ui.emit_to_home("session-changed");
            ui.rebuild_menu();
            break;
        // The result carries an error here too, but the sign-in is not over, so it is logged as
        // information and no notification is shown. HeldReactions reports the end once the held
        // sign-in is settled.
        case CallbackHandling::Held:
            ui.forget_sign_in_window();
            core::base::log_info(kTarget, "sign-in: held until the server can name the person");
            ui.show_home();
            ui.emit_to_home("session-changed");
            ui.rebuild_menu();
            break;
    }
    return handling;
}

}  // namespace velto::app::signin
