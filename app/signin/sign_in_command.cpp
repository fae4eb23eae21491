/*
 * Starts a browser sign-in and says how far it got. sign_in takes one of two roads, by work
 * address or by the server's mode, and both end in an attempt recorded in the session and the
 * address of a page to open. A failure on either road goes through failed, which picks the
 * outcome, while open_browser deals with a page that cannot be opened. The attempt has to be
 * recorded before the browser opens, since the callback link is later matched against it.
 */
#include "app/signin/sign_in_command.h"

#include <filesystem>

#include "app/signin/app_ui.h"
#include "app/signin/sign_in_method.h"
#include "app/signin/sign_out.h"
#include "app/ui/indicator.h"
#include "core/auth/start.h"
#include "core/base/log.h"
#include "core/base/try.h"

namespace velto::app::signin {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";
constexpr std::string_view kSessionTarget = "velto_windows_lib::session";

using core::auth::AuthClient;
using core::auth::AuthError;
using core::auth::ForceReauth;
using session::SignInError;
using Own = SignInError::Own;
using Page = std::expected<boost::urls::url, SignInError>;

bool is_own(const SignInError& e, Own kind) { return e.own == static_cast<std::uint8_t>(kind); }
// An error of the auth layer travels wrapped: its kind counts only when the own kind is kWrapped.
bool is_wrapped(const SignInError& e, AuthError::Kind kind) {
    return e.own == SignInError::kWrapped && e.auth.kind == kind;
}

// The mode's issuer host and origin become the session's; a mode that cannot be read keeps both.
void take_issuer(session::Session& session, const std::expected<core::auth::SignInMode, AuthError>& mode) {
    // Only address_road can arrive here without a mode, because mode_road returns early when the
    // mode cannot be fetched.
    if (mode) {
        session.set_issuer(mode->issuer_host, mode->issuer_origin);
        return;
    }
    core::base::log_warn(kSessionTarget, "sign-in: the login page's host is not known: {}", mode.error().log_text());
}

// An organisation's sign-in for a work address.
Page address_road(session::Session& session, std::string_view email, ForceReauth force) {
    const AuthClient client = session.client().with_flag(force);
    // Text that does not look like an address is answered without any request.
    if (!core::auth::looks_like_email(email)) return std::unexpected(Own::NoOrganisation);
    auto found = core::auth::discover(client, email);
    if (!found) {
        // These two kinds say that the service was not reached or could not answer, so they are
        // passed on for failed to report. Other discovery failures read as no organisation for
        // this address.
        const auto kind = found.error().kind;
        if (kind == AuthError::Kind::ServiceUnavailable || kind == AuthError::Kind::NetworkBlocked)
            return std::unexpected(std::move(found.error()));
        return std::unexpected(Own::NoOrganisation);
    }
    // The look-up itself succeeded, but the service named no connection for the address.
    if (!*found) return std::unexpected(Own::NoOrganisation);
    const auto& connection = **found;
    // Without a mode, the return address is always the app's own callback for this connection.
    const auto callback = core::auth::sso_callback_uri(core::auth::SignInMode{}, connection.connection_id);
    auto begun = VELTO_TRY(
        core::auth::start_sign_in(client, connection.connection_id, connection.protocol, callback, std::nullopt));
    // The sign-in has already begun by now, so a mode that cannot be fetched costs only a warning
    // and the attempt goes on.
    take_issuer(session, core::auth::fetch_mode(client));
    return session.begin_attempt(begun);
}

// The server's own sign-in, as its mode says.
Page mode_road(session::Session& session, const std::optional<std::string>& provider, ForceReauth force) {
    // The mode is read with the plain client; only the start of the sign-in below carries the
    // fresh-login flag.
    const auto mode = VELTO_TRY(core::auth::fetch_mode(session.client()));
    take_issuer(session, mode);
    std::optional<std::string> hint;
    // EmailFirst becomes the Address outcome, which asks the caller for a work address. Open
    // passes the chosen provider on as a hint, while Single ignores one that was given, since its
    // connection is fixed.
    switch (mode.kind.tag) {
        case core::auth::SignInKindTag::EmailFirst: return std::unexpected(Own::AddressNeeded);
        case core::auth::SignInKindTag::Open: hint = provider; break;
        case core::auth::SignInKindTag::Single: break;
        case core::auth::SignInKindTag::NotOffered: return std::unexpected(AuthError::of(AuthError::Kind::NoAppSignIn));
    }
    const auto& connection = mode.kind.connection_id;
    const auto callback = core::auth::sso_callback_uri(mode, connection);
    const AuthClient client = session.client().with_flag(force);
    auto begun = VELTO_TRY(core::auth::start_sign_in(client, connection, core::auth::Protocol::Oidc, callback, hint));
    return session.begin_attempt(begun);
}

// AddressNeeded and NoOrganisation go back as outcomes of their own without a notification;
// everything else is notified and gives Failed. For example, ServiceUnavailable with a retryable
// text marks the application offline, notifies and returns Failed.
SignInOutcome failed(SignInContext& ctx, const SignInError& error) {
    core::base::log_error(kTarget, "sign-in: {}", error.to_text());
    signin::remember_sign_in_window(std::nullopt);
    if (is_wrapped(error, AuthError::Kind::ServiceUnavailable) && error.auth.text &&
        core::auth::is_retryable(*error.auth.text))
        ctx.ui.mark_offline(*error.auth.text);
    SignInOutcome outcome = SignInOutcome::Failed;
    if (is_own(error, Own::AddressNeeded)) {
        outcome = SignInOutcome::Address;
    } else if (is_own(error, Own::NoOrganisation)) {
        outcome = SignInOutcome::NoOrganisation;
    } else {
        ctx.ui.notify_sign_in_error(error);
    }
    ctx.ui.emit_app_event("session-changed");
    ctx.ui.rebuild_menu();
    return outcome;
}

SignInOutcome open_browser(SignInContext& ctx, const boost::urls::url& page) {
    // The address came from the service: only a web page (https, or http on this machine) is ever
    // handed to the system's opener, never another scheme it would start a program for.
    std::expected<void, std::string> opened =
        core::auth::is_openable_sign_in_address(page)
            ? ctx.open_browser(std::string(page.buffer()))
            : std::unexpected(std::string("the sign-in address is not an https page"));
    if (opened) return SignInOutcome::Browser;
    core::base::log_error(kTarget, "open browser: {}", opened.error());
    // The road has already recorded an attempt, but with no page open no link will come back for
    // it, so it is dropped together with the remembered window.
    ctx.state.session->forget_attempts();
    signin::remember_sign_in_window(std::nullopt);
    ctx.notify_key("signin.noBrowser");
    return SignInOutcome::Failed;
}

}  // namespace

std::string_view outcome_word(SignInOutcome outcome) {
    switch (outcome) {
        case SignInOutcome::Browser: return "browser";
        case SignInOutcome::Address: return "address";
        case SignInOutcome::NoOrganisation: return "noOrganisation";
        case SignInOutcome::Failed: return "failed";
    }
    // Reached only for a value outside the enumerators. Without a default case the compiler can
    // warn when a new outcome has no word.
    return "failed";
}

// The context and its two callbacks keep references and pointers to the application, the state and
// the interface, so it must not outlive them.
SignInContext sign_in_context(platform::App& app, state::AppState& state, signin::SessionEndUi& ui) {
    platform::App* handle = &app;
    state::AppState* s = &state;
    auto notify = [handle, s](std::string_view key) { ui::notify_key(*handle, *s, key); };
    auto open = [handle](const std::string& address) { return handle->open_url(address); };
    return SignInContext{state, ui, std::move(open), std::move(notify)};
}

// An email decides the road: if both fields are set, address_road runs and the provider serves
// only to name the sign-in method.
SignInOutcome sign_in(SignInContext& ctx, const SignInRequest& request) {
    auto& session = *ctx.state.session;
    const auto address = request.email ? signin::AddressGiven::Yes : signin::AddressGiven::No;
    signin::remember_sign_in_method(signin::sign_in_method(request.provider, address));
    std::error_code ec;
    // With the error code given, a failed look-up does not throw but reads as no mark, so no fresh
    // login is forced.
    const bool by_choice = std::filesystem::exists(ctx.state.data_folder / signin::kChosenSignOutMark, ec);
    // Set on every start, in both directions, so a value left from an earlier start does not
    // linger once the mark is gone.
    session.signed_out_by_choice = by_choice;
    const auto force = by_choice ? ForceReauth::Yes : ForceReauth::No;
    auto page =
        request.email ? address_road(session, *request.email, force) : mode_road(session, request.provider, force);
    if (!page) return failed(ctx, page.error());
    return open_browser(ctx, *page);
}

}  // namespace velto::app::signin
