/*
 * Asks the service about a pending deletion or an owed code and turns each reply into one word or
 * a CodeAnswer. A body reads the session token once and uses that copy for its calls, its session
 * marks and its follow-ups. The marks link the commands: a keep refused for want of a second
 * factor sets one, the code commands read it to see whether there is anything to ask, and an
 * accepted code clears it. For e-mail, the challenge id that sending stores in the session is the
 * one that checking verifies against.
 */
#include "app/commands/account_commands.h"

#include "app/commands/command_sides.h"
#include "app/session/recheck.h"
#include "app/settings/email_code.h"
#include "app/signin/app_ui.h"
#include "app/signin/session_check.h"
#include "app/state/runtime.h"
#include "app/state/subsystems.h"
#include "app/ui/indicator.h"
#include "core/base/log.h"
#include "core/service/helpers.h"
#include "core/service/send.h"

namespace velto::app::commands {
namespace {

using core::service::ApiError;
using Kind = core::service::ApiError::Kind;

using Json = nlohmann::ordered_json;

constexpr std::string_view kTarget = "velto_windows_lib::commands";
constexpr std::string_view kPendingChanged = "pending-changed";
// Counted in bytes of the trimmed entry; a longer entry is answered as wrong without a call to the
// service.
constexpr std::size_t kRecoveryCodeLimit = 64;

// GET /v1/deletion-requests/me.
struct OwnDeletionRequest {
    // Goes into the path of the cancel call, so keep_account tests its form first.
    std::string id;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("id", &OwnDeletionRequest::id));
    }
};
struct OwnDeletion {
    // Stays false unless the service says otherwise, so a request is cancelled only on an explicit
    // yes.
    bool cancellable = false;
    // Without a request there is nothing to cancel, and keep_account re-checks the session
    // instead.
    std::optional<OwnDeletionRequest> request;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("cancellable", &OwnDeletion::cancellable),
                               optional("request", &OwnDeletion::request));
    }
};

// The reply to a code request.
struct EmailCodeDelivery {
    std::string destination;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(with_default("destination", &EmailCodeDelivery::destination));
    }
};
struct EmailCodeSent {
    // The one field the reply must have: without it there is no challenge to verify a code
    // against.
    std::string challengeId;
    std::optional<EmailCodeDelivery> delivery;
    std::optional<std::uint64_t> resendAfterSeconds;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(required("challengeId", &EmailCodeSent::challengeId),
                               optional("delivery", &EmailCodeSent::delivery),
                               optional("resendAfterSeconds", &EmailCodeSent::resendAfterSeconds));
    }
};

// A failure that carries no code matches nothing here, whatever its status.
bool http_with(const ApiError& e, std::uint16_t status, std::string_view code) {
    return e.kind == Kind::Http && e.status == status && e.code && *e.code == code;
}

// The error is the key of an interface text, such as "totp.wrong", not a sentence to show.
CodeAnswer failed_with(std::string error, std::optional<std::uint64_t> wait = std::nullopt) {
    return CodeAnswer{false, std::nullopt, std::move(error), wait};
}

// The person-changed check that follows most outcomes.
void person_changed_check(state::AppState& state, AccountFollowUps& ui) {
    if (state.session->take_person_changed()) ui.person_changed();
}

// Folds seven outcomes into four words. A refused or ended session reads "failed" to the page;
// what sets it apart is the work follow_up starts.
std::string_view outcome_word(KeepOutcome outcome) {
    switch (outcome) {
        case KeepOutcome::Cancelled:
        case KeepOutcome::NothingToKeep: return "kept";
        case KeepOutcome::InProgress: return "inProgress";
        case KeepOutcome::CodeFirst: return "codeFirst";
        case KeepOutcome::SessionRefused:
        case KeepOutcome::SessionEnded:
        case KeepOutcome::Failed: return "failed";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new outcome is not handled.
    return "failed";
}

// Runs once per keep_account call that had a token. Outcomes that break out of the switch end in
// the person-changed check, even those with nothing else to do.
void follow_up(state::AppState& state, AccountFollowUps& ui, KeepOutcome outcome, const std::string& token) {
    switch (outcome) {
        case KeepOutcome::Cancelled:
            ui.notify_key("account.kept");
            ui.pending_changed();
            ui.refresh_tray();
            ui.start_upload_pass();
            break;
        case KeepOutcome::NothingToKeep:
        case KeepOutcome::CodeFirst:
            ui.pending_changed();
            ui.refresh_tray();
            break;
        case KeepOutcome::InProgress:
        case KeepOutcome::Failed: break;
        // The two session outcomes return before the person-changed check, because their
        // follow-ups deal with the state of the session themselves.
        case KeepOutcome::SessionRefused: ui.spawn_session_check(token); return;
        case KeepOutcome::SessionEnded: ui.session_ended(); return;
    }
    person_changed_check(state, ui);
}

// The code the authenticator prompt sends, or none when the entry is too long to be any.
std::optional<Json> totp_body(const std::string& trimmed) {
    // Six digits are tried first, so such an entry goes out as an authenticator code and not as a
    // recovery code. Of the rest, 64 bytes still go as a recovery code and 65 give none.
    if (auto digits = settings::six_digits_ignoring_hyphens(trimmed)) return Json{{"code", *digits}};
    if (trimmed.size() <= kRecoveryCodeLimit) return Json{{"recoveryCode", trimmed}};
    return std::nullopt;
}

}  // namespace

// Only the listed 403 codes mark a second factor as owed; a 403 with another code, or with none,
// falls through to Failed.
KeepOutcome keep_refusal_outcome(const ApiError& failure, session::Session& session, std::string_view token) {
    if (http_with(failure, 403, "email_code_challenge_required")) {
        session.mark_email_code_owed(token);
        return KeepOutcome::CodeFirst;
    }
    if (http_with(failure, 403, "two_factor_required") || http_with(failure, 403, "totp_challenge_required")) {
        session.mark_totp_owed(token);
        return KeepOutcome::CodeFirst;
    }
    if (http_with(failure, 403, "two_factor_setup_required")) {
        // Both marks are needed: check_totp_code answers done when no code is owed, and only after
        // that test does it look at the setup mark to answer "totp.setup".
        session.mark_totp_setup_only(token);
        session.mark_totp_owed(token);
        return KeepOutcome::CodeFirst;
    }
    if (failure.kind == Kind::Unauthorized) return KeepOutcome::SessionRefused;
    // The code alone decides here, whatever the status. A failure without a code compares unequal
    // and goes on to Failed.
    if (failure.kind == Kind::Http && failure.code == std::optional<std::string>("deletion_request_not_cancellable"))
        return KeepOutcome::InProgress;
    return KeepOutcome::Failed;
}

std::string keep_account(state::AppState& state, AccountFollowUps& ui) {
    auto& session = *state.session;
    const auto token = session.token();
    // Signed out: no call is made and no follow-up runs.
    if (!token) return "failed";
    const auto& api = *state.api;

    KeepOutcome outcome = KeepOutcome::Failed;
    // The look-up comes first because the cancel call needs the id of the request, and because it
    // tells whether a request exists at all.
    auto own = api.send_json<OwnDeletion>(api.request("GET", api.url("/v1/deletion-requests/me"), *token));
    if (!own) {
        outcome = keep_refusal_outcome(own.error(), session, *token);
    } else if (own->request) {
        const auto& id = own->request->id;
        // An id that is not a UUID is never put into the path; the person gets the same answer as
        // for a request that can no longer be cancelled.
        if (!own->cancellable || !core::service::is_uuid(id)) {
            outcome = KeepOutcome::InProgress;
        } else if (auto cancelled = api.post_json<Json>(*token, fmt::format("/v1/deletion-requests/{}/cancel", id),
                                                        Json::object())) {
            // The mark goes before follow_up refreshes the tray and starts the upload pass, so
            // neither is set going while the session still counts as awaiting deletion.
            session.clear_deletion_requested(*token);
            outcome = KeepOutcome::Cancelled;
        } else {
            const auto& e = cancelled.error();
            // Only the service's error code is logged, or "no code" when it sent none.
            core::base::log_warn(kTarget, "keep my account: refused ({})",
                                 e.kind == Kind::Http && e.code ? *e.code : std::string("no code"));
            outcome = keep_refusal_outcome(e, session, *token);
        }
    } else {
        // The service knows of no request, so the session is asked again. Only a definite "no"
        // counts as ended; a re-check without a result falls through to the session's own deletion
        // mark.
        auto checked = session::recheck(session, *token);
        if (checked && !*checked)
            outcome = KeepOutcome::SessionEnded;
        else
            outcome = session.deletion_requested() ? KeepOutcome::Failed : KeepOutcome::NothingToKeep;
    }
    follow_up(state, ui, outcome, *token);
    return std::string(outcome_word(outcome));
}

CodeAnswer email_code_accepted(state::AppState& state, AccountFollowUps& ui, std::string_view token) {
    // Cleared first, so that the work started below does not find the code still owed for this
    // token.
    state.session->clear_email_code_owed(token);
    ui.start_upload_pass();
    ui.start_naming();
    ui.pending_changed();
    ui.refresh_tray();
    return CodeAnswer{true, std::nullopt, std::nullopt, std::nullopt};
}

CodeAnswer email_code_refused(state::AppState& state, AccountFollowUps& ui, std::string_view token,
                              const ApiError& failure, CodeStep step) {
    const bool checking = step == CodeStep::Checking;
    core::base::log_warn(kTarget, "e-mail code: {}", checking ? "not passed" : "not sent");
    // The service asks for no code, so nothing is owed: the failure is answered as done, with the
    // same follow-ups as a code that passed.
    if (http_with(failure, 409, "email_code_not_enabled") || http_with(failure, 409, "email_code_not_required"))
        return email_code_accepted(state, ui, token);
    if (failure.kind == Kind::Unauthorized) {
        // The person sees the general failure now, while the check finds out in the background
        // whether the session still stands.
        ui.spawn_session_check(std::string(token));
        return failed_with("processing.failed");
    }
    if (failure.kind == Kind::RateLimited) {
        if (checking) return failed_with("emailCode.tooMany");
        // For sending, a limit is a wait and not an error. The wait is at least one second: a
        // reply of 0 gives 1, 45 stays 45, and no value gives 30.
        const auto wait = failure.retry_after_s ? std::max<std::uint64_t>(*failure.retry_after_s, 1) : 30;
        return CodeAnswer{false, std::nullopt, std::nullopt, wait};
    }
    // While checking, these statuses mean the code or its challenge is no good. While sending, no
    // code was typed, so they read as the general failure.
    if (failure.kind == Kind::Http && (failure.status == 400 || failure.status == 404 || failure.status == 410))
        return failed_with(checking ? "emailCode.wrong" : "processing.failed");
    return failed_with("processing.failed");
}

CodeAnswer send_email_code(state::AppState& state, AccountFollowUps& ui) {
    auto& session = *state.session;
    const auto token = session.token();
    // Done means that no code is needed, which also holds when nobody is signed in.
    if (!token || !session.email_code_owed()) return CodeAnswer{true, std::nullopt, std::nullopt, std::nullopt};
    const auto& api = *state.api;
    auto req = api.request("POST", api.url("/v1/me/security/email-code/challenge"), *token);
    req.body("{}");
    req.header("content-type", "application/json");
    auto sent = api.send_json<EmailCodeSent>(req);
    // A malformed id is turned into a decode failure, so it takes the same refusal path as a
    // failed call and is never stored.
    if (sent && !core::service::is_uuid(sent->challengeId))
        sent = std::unexpected(ApiError::decode("challengeId is not an id"));
    if (!sent) return email_code_refused(state, ui, *token, sent.error(), CodeStep::Sending);
    std::string destination = sent->delivery ? sent->delivery->destination : std::string();
    // Kept for check_email_code, which reads the challenge id back from the session. The
    // destination is passed on here before the next line moves it into the answer.
    session.set_email_code_destination(*token, sent->challengeId, destination);
    // Not done and no error: the code was sent and the page now waits for it to be typed.
    return CodeAnswer{false, std::move(destination), std::nullopt, sent->resendAfterSeconds};
}

CodeAnswer check_email_code(state::AppState& state, AccountFollowUps& ui, std::string_view code) {
    // Tested before the session is read, so a mistyped entry costs no call to the service.
    const auto digits = settings::six_digits(code);
    if (!digits) return failed_with("emailCode.wrong");
    auto& session = *state.session;
    const auto token = session.token();
    if (!token) return CodeAnswer{true, std::nullopt, std::nullopt, std::nullopt};
    const auto challenge = session.email_code_destination();
    // No challenge is stored, so there is nothing the digits could be checked against.
    if (!challenge) return failed_with("emailCode.wrong");
    const auto& challenge_id = challenge->first;
    // A stored id of the wrong form is handled as if the service had answered 404: while checking,
    // that becomes "emailCode.wrong", without a call.
    if (!core::service::is_uuid(challenge_id))
        return email_code_refused(state, ui, *token, ApiError::http_status(404, "email_challenge_not_found"),
                                  CodeStep::Checking);
    auto checked = state.api->post_json<Json>(
        *token, fmt::format("/v1/me/security/email-code/challenge/{}/verify", challenge_id), Json{{"code", *digits}});
    if (!checked) return email_code_refused(state, ui, *token, checked.error(), CodeStep::Checking);
    return email_code_accepted(state, ui, *token);
}

CodeAnswer totp_accepted(state::AppState& state, AccountFollowUps& ui, std::string_view token) {
    // As for the e-mail code, the mark goes before the follow-ups start what waited for it.
    state.session->clear_totp_owed(token);
    ui.start_upload_pass();
    ui.start_naming();
    ui.pending_changed();
    ui.refresh_tray();
    return CodeAnswer{true, std::nullopt, std::nullopt, std::nullopt};
}

CodeAnswer check_totp_code(state::AppState& state, AccountFollowUps& ui, std::string_view code) {
    auto& session = *state.session;
    const auto token = session.token();
    if (!token || !session.totp_owed()) return CodeAnswer{true, std::nullopt, std::nullopt, std::nullopt};
    // No authenticator is set up yet, so no entry could pass; the answer points to the setup
    // before the entry is even read.
    if (session.totp_setup_only()) return failed_with("totp.setup");
    const std::string trimmed = settings::trim_white_space(code);
    if (trimmed.empty()) return failed_with("totp.wrong");

    // Starts out as a 400, so an entry for which totp_body gives no body runs into the 400 branch
    // below and is answered "totp.wrong" without a request.
    std::expected<Json, ApiError> checked = std::unexpected(ApiError::http_status(400));
    if (auto body = totp_body(trimmed))
        checked = state.api->post_json<Json>(*token, "/v1/me/security/totp/challenge", *body);
    if (checked) return totp_accepted(state, ui, *token);

    const auto& e = checked.error();
    core::base::log_warn(kTarget, "authenticator code: not passed");
    if (e.kind == Kind::Unauthorized) {
        ui.spawn_session_check(*token);
        return failed_with("processing.failed");
    }
    // Unlike for the e-mail code, the wait is passed on as the service gave it, with neither a
    // minimum nor a substitute.
    if (e.kind == Kind::RateLimited) return failed_with("totp.tooMany", e.retry_after_s);
    // A code that was right but already spent has its own text, so the person knows to wait for
    // the next one.
    if (e.kind == Kind::Http && e.status == 400)
        return failed_with(e.code == std::optional<std::string>("totp_code_already_used") ? "totp.used" : "totp.wrong");
    if (http_with(e, 409, "totp_not_enabled")) return failed_with("totp.setup");
    return failed_with("processing.failed");
}

namespace {

// Holds the app by reference, so the app must outlive this object and the tasks it starts; the
// state is shared.
class AppFollowUps final : public AccountFollowUps {
public:
    AppFollowUps(platform::App& app, std::shared_ptr<state::AppState> state) : app_(app), state_(std::move(state)) {}
    void pending_changed() override { signin::AppUi(app_).emit_to_home(kPendingChanged); }
    void refresh_tray() override { signin::AppUi(app_).refresh_tray(); }
    void notify_key(std::string_view key) override { ui::notify_key(app_, *state_, key); }
    void start_upload_pass() override {
        auto out = command_sides();
        // The task gets the app's pointer and its own copy of the sides instead of this object,
        // which may be gone by the time it runs.
        platform::App* handle = &app_;
        state::command_runtime().spawn_blocking([out, handle] { out->upload_pending(*handle, AskedByPerson::Yes); });
    }
    void start_naming() override {
        // The task's own share keeps the state alive until it ends.
        state::command_runtime().spawn_blocking([state = state_] { signin::name_this_pc_sign_in(*state); });
    }
    void spawn_session_check(const std::string& token) override {
        signin::spawn_session_check(state_, token, state::command_runtime(), signin::make_app_ui(app_));
    }
    void person_changed() override {
        signin::AppUi ui(app_);
        signin::apply_session_change(*state_, signin::KeepRecentWebWindow::Yes, ui);
    }
    void session_ended() override {
        signin::AppUi ui(app_);
        signin::apply_session_change(*state_, signin::KeepRecentWebWindow::No, ui);
        ui.queue_deleted_account();
        if (!state::subsystems().meetings->running_id(app_)) ui.on_session_expired();
    }

private:
    platform::App& app_;
    std::shared_ptr<state::AppState> state_;
};

}  // namespace

std::shared_ptr<AccountFollowUps> app_follow_ups(platform::App& app, std::shared_ptr<state::AppState> state) {
    return std::make_shared<AppFollowUps>(app, std::move(state));
}

}  // namespace velto::app::commands
