/*
 * Asks the service whose session a token is, and ends that session. fetch_me passes errors from
 * send_json on unchanged and leaves the reading to user_from_answer, while sign_out sends its
 * request directly and turns the reply into one of three outcomes.
 */
#include "core/auth/profile.h"

#include "core/base/log.h"

namespace velto::core::auth {
namespace {

constexpr std::string_view kTarget = "velto_core::auth";

// A missing member, a wrong type and an empty string all read as absent.
std::optional<std::string> non_empty_string(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::expected<User, AuthError> fetch_me(const AuthClient& client, std::string_view token) {
    auto answer = send_json(client, client.session_request("GET", "/v1/me", token), CallKind::Session);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return user_from_answer(*answer);
}

// Without a non-empty id the whole answer is refused, which keeps the promise User makes about its
// id; a missing email or name just stays absent.
std::expected<User, AuthError> user_from_answer(const Json& answer) {
    const Json* user = nullptr;
    if (answer.is_object()) {
        auto it = answer.find("user");
        if (it != answer.end() && it->is_object()) user = &*it;
    }
    auto id = user ? non_empty_string(*user, "id") : std::nullopt;
    if (!id) return std::unexpected(AuthError::service_unavailable("malformed /v1/me response"));
    return User{std::move(*id), non_empty_string(*user, "email"), non_empty_string(*user, "displayName")};
}

RevokeOutcome sign_out(const AuthClient& client, std::string_view token) {
    auto request = client.session_request("POST", "/v1/me/sessions/current/sign-out", token);
    request.timeout(kSignOutTimeout);
    // Only the status matters; the network-block state is left to the calls that read answers.
    auto reply = client.transport().send(request);
    if (!reply) {
        core::base::log_warn(kTarget, "sign-out failed: {}", reply.error().display());
        return RevokeOutcome::NotTold;
    }
    if (reply->status >= 200 && reply->status <= 299) return RevokeOutcome::Revoked;
    // A 401 means the token no longer opens a session, so there is nothing left to end.
    if (reply->status == 401) {
        core::base::log_info(kTarget, "sign-out: the session was over already");
        return RevokeOutcome::AlreadyEnded;
    }
    core::base::log_warn(kTarget, "sign-out returned HTTP {}", reply->status);
    return RevokeOutcome::NotTold;
}

}  // namespace velto::core::auth
