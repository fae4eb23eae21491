#include "app/session/naming.h"

#include <future>

#include "app/session/pending_revoke.h"
#include "core/auth/profile.h"
#include "core/base/log.h"
#include "core/service/helpers.h"

namespace velto::app::session {
namespace {

using Kind = NameOutcome::Kind;
constexpr std::string_view kTarget = "velto_windows_lib::session";
constexpr std::string_view kDeletionRequestPath = "/v1/deletion-requests/me";
constexpr std::string_view kNamesNoPerson = "deletion_request_names_no_person";
constexpr std::chrono::milliseconds kMeRetryWaits[] = {std::chrono::milliseconds(500), std::chrono::milliseconds(1500)};

NameOutcome outcome(Kind kind, std::optional<SignInError> error = std::nullopt) { return {kind, std::move(error)}; }

// The person of the account's deletion request: {targetId, accountEmail, no name}.
std::expected<User, AuthError> deletion_request_person(const AuthClient& client, std::string_view token) {
    auto answer = core::auth::send_json(client, client.session_request("GET", kDeletionRequestPath, token),
                                        core::auth::CallKind::Session);
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto names_no_person = [] { return std::unexpected(AuthError::rejected(std::string(kNamesNoPerson))); };
    if (!answer->is_object()) return names_no_person();
    const auto request = answer->find("request");
    if (request == answer->end() || !request->is_object()) return names_no_person();
    const auto id = request->find("targetId");
    const auto type = request->find("targetType");
    if (id == request->end() || !id->is_string() || !core::service::is_uuid(id->get<std::string>()))
        return names_no_person();
    if (type == request->end() || !type->is_string() || type->get<std::string>() != "user") return names_no_person();
    User user{id->get<std::string>(), std::nullopt, std::nullopt};
    if (const auto email = request->find("accountEmail");
        email != request->end() && email->is_string() && !email->get<std::string>().empty())
        user.email = email->get<std::string>();
    return user;
}

}  // namespace

void hand_back_token(Session& session, std::string_view token) {
    auto list = session.revocations();
    if (list && !keep_now(session.client(), *list, token)) list.reset();
    revoke(session.client(), token, list.get());
}

NameOutcome hold_unnamed(const NamingRequest& request, SignInError error) {
    Session& session = *request.session;
    if (request.held == AlreadyHeld::Yes)
        return session.still_held(request.check_generation, request.generation) ? outcome(Kind::OnHold, error)
                                                                                : outcome(Kind::Ended);
    auto back = session.hold_sign_in(request.token, request.hold_start, request.check_generation, request.generation);
    if (!back) return outcome(Kind::OnHold, std::move(error));
    core::base::log_info(kTarget, "sign-in: the token went stale while it was asked about; it is handed back");
    hand_back_token(session, *back);
    return outcome(Kind::Ended);
}

NameOutcome give_up_naming(const NamingRequest& request, SignInError error) {
    Session& session = *request.session;
    // Whoever emptied the hold meanwhile has let the token go already.
    if (request.held == AlreadyHeld::Yes && !session.drop_held_sign_in(request.check_generation, request.generation))
        return outcome(Kind::Ended);
    hand_back_token(session, request.token);
    return outcome(Kind::Failed, std::move(error));
}

NameOutcome name_person(const NamingRequest& request) {
    Session& session = *request.session;
    const AuthClient& client = session.client();
    auto me = core::auth::fetch_me(client, request.token);
    for (const auto wait : kMeRetryWaits) {
        if (me || !me.error().is_retryable()) break;
        core::base::log_info(kTarget, "sign-in: /v1/me got no answer ({}); asking again", me.error().log_text());
        session.config().clock->sleep_for(wait);
        me = core::auth::fetch_me(client, request.token);
    }

    bool deletion_requested = false;
    User user;
    if (me) {
        user = std::move(*me);
    } else if (me.error().kind == AuthError::Kind::Rejected && me.error().text == "account_deletion_in_progress") {
        auto named = deletion_request_person(client, request.token);
        if (!named) {
            if (named.error().is_retryable()) {
                core::base::log_info(kTarget, "sign-in: an account awaiting deletion could not be named yet: {}",
                                     named.error().log_text());
                return hold_unnamed(request, std::move(named.error()));
            }
            core::base::log_info(kTarget, "sign-in: an account awaiting deletion could not be named: {}",
                                 named.error().log_text());
            return give_up_naming(request, std::move(named.error()));
        }
        user = std::move(*named);
        deletion_requested = true;
    } else if (me.error().is_retryable()) {
        core::base::log_info(kTarget, "sign-in: the person could not be named yet: {}", me.error().log_text());
        return hold_unnamed(request, std::move(me.error()));
    } else {
        return give_up_naming(request, std::move(me.error()));
    }

    const auto hold_start = request.held == AlreadyHeld::Yes ? std::optional(request.hold_start) : std::nullopt;
    switch (session.keep_session({request.token, std::move(user)}, request.check_generation, request.generation,
                                 hold_start)) {
        case KeepOutcome::Kept:
            if (deletion_requested) session.mark_deletion_requested(request.token);
            return outcome(Kind::Kept);
        case KeepOutcome::HoldExpired:
            core::base::log_info(kTarget,
                                 "sign-in: the held sign-in was named only after the hold; its token is handed back");
            hand_back_token(session, request.token);
            return outcome(Kind::Failed, AuthError::service_unavailable(std::string(kNoAnswerWhileHeld)));
        case KeepOutcome::Stale:
            core::base::log_info(kTarget,
                                 "sign-in: the token went stale while it was named; nobody is signed in with it");
            // A held token was let go by whoever moved the generation; one never held is ours.
            if (request.held == AlreadyHeld::No) hand_back_token(session, request.token);
            return outcome(Kind::Ended);
    }
    return outcome(Kind::Ended);
}

std::optional<NameOutcome> await_held(const std::shared_ptr<Session>& session, HeldSignInReactions& reactions) {
    if (!session->has_held_sign_in()) return std::nullopt;
    auto found = session->follow_up_held();
    NameOutcome result;
    switch (found.kind) {
        case HeldFollowUp::Kind::Gone: result = outcome(Kind::Ended); break;
        case HeldFollowUp::Kind::SessionKept:
            hand_back_token(*session, found.held->token);
            result = outcome(Kind::Ended);
            break;
        case HeldFollowUp::Kind::Expired:
            core::base::log_info(kTarget, "sign-in: the held sign-in got no answer in time; its token is handed back");
            hand_back_token(*session, found.held->token);
            result = outcome(Kind::Failed, AuthError::service_unavailable(std::string(kNoAnswerWhileHeld)));
            break;
        case HeldFollowUp::Kind::Name:
            result = name_person({CheckGeneration::Yes, found.generation, found.held->token, found.held->hold_start,
                                  session, AlreadyHeld::Yes});
            break;
    }
    switch (result.kind) {
        case Kind::Kept: reactions.kept(); break;
        case Kind::OnHold: break;
        case Kind::Failed:
            core::base::log_info("velto_windows_lib", "sign-in: the held sign-in ended without one: {}",
                                 result.error->to_text());
            reactions.failed(*result.error);
            break;
        case Kind::Ended: reactions.ended(); break;
    }
    return result;
}

void hand_back_at_quit(const std::shared_ptr<Session>& session, core::base::Runtime& runtime) {
    auto token = session->take_held();
    if (!token) return;
    core::base::log_info(kTarget, "sign-in: velto quits with a held sign-in; its token is handed back");
    // The token is on the list before the call is sent, so what does not finish now is retried later.
    auto done = runtime.spawn_blocking([session, token = std::move(*token)] { hand_back_token(*session, token); });
    if (done.wait_for(kQuitHandBackLimit) != std::future_status::ready)
        core::base::log_warn(kTarget,
                             "sign-in: the held token's hand-back did not finish before the quit; the next start "
                             "tries again");
}

}  // namespace velto::app::session
