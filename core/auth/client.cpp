/*
 * Builds the sign-in requests, sends them and turns failures into AuthError values. A request from
 * sign_in_request() or session_request() goes through send_json(), which sorts the outcome in
 * steps: failed transport, an answer from a proxy or portal, success, and last an error of the
 * service, read by error_from_answer(). Each of these paths also sets or clears the process-wide
 * network-block state, so a call that bypasses send_json() would leave that state stale.
 */
#include "core/auth/client.h"

#include <fmt/format.h>

#include "core/base/strict_json.h"
#include "core/base/unicode.h"

namespace velto::core::auth {
namespace {

std::optional<std::string> string_member(const Json& body, const char* name) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool one_of(const std::optional<std::string>& code, std::initializer_list<std::string_view> codes) {
    if (!code) return false;
    for (auto c : codes)
        if (*code == c) return true;
    return false;
}

// AuthError::is_retryable() looks for the "HTTP " prefix and reads the number behind it, so the
// two must change together.
AuthError http_status_error(std::uint16_t status) {
    return AuthError::service_unavailable(fmt::format("HTTP {}", status));
}

}  // namespace

AuthClient AuthClient::make(std::string_view api_base, core::service::ApiClientOptions options) {
    return AuthClient(core::service::ApiClient::make(api_base, std::move(options)));
}

// Changes only the copy, so a client already in use elsewhere keeps its flag.
AuthClient AuthClient::with_flag(ForceReauth force) const {
    AuthClient copy = *this;
    copy.force_reauth_ = force;
    return copy;
}

core::net::Request AuthClient::sign_in_request(std::string method, std::string_view path) const {
    core::net::Request r(std::move(method), url(path));
    r.header("accept", "application/json");
    r.timeout(kSignInRequestTimeout);
    return r;
}

core::net::Request AuthClient::sign_in_request(std::string method, std::string_view path, const Json& body) const {
    core::net::Request r = sign_in_request(std::move(method), path);
    r.header("content-type", "application/json");
    // The replace handler turns bytes that are not valid UTF-8 into U+FFFD; the default handler
    // would make dump() throw.
    r.body(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    return r;
}

core::net::Request AuthClient::session_request(std::string method, std::string_view path,
                                               std::string_view token) const {
    return api_.request(std::move(method), url(path), token);
}

std::expected<Json, AuthError> send_json(const AuthClient& client, core::net::Request request, CallKind kind) {
    request.set_header("accept", "application/json");
    request.timeout(kSignInRequestTimeout);
    auto reply = client.transport().send(request);
    if (!reply) return std::unexpected(transport_error(reply.error()));
    // The status line can arrive and the body still fail. That counts as a transport failure
    // whatever the status was.
    if (reply->body_error) return std::unexpected(transport_error(*reply->body_error));

    Json body;  // null unless the body is one JSON value
    // A parse failure is not an error here: the body stays null, and the status decides what that
    // means. Repeated keys do not fail the parse either.
    if (auto parsed = core::base::parse_strict(reply->body, {.reject_duplicate_keys = false}))
        body = std::move(*parsed);

    const std::uint16_t status = reply->status;
    // This status comes from a proxy, not from the service, so the body is not consulted.
    if (status == 407) {
        core::service::set_network_block_state(core::service::block_number(NetworkBlock::ProxyAuth));
        return std::unexpected(AuthError::network_blocked(NetworkBlock::ProxyAuth));
    }
    // A captive portal or filtering proxy answers these with a page of its own, not the service's
    // JSON error object.
    if (status == 511 || ((status == 401 || status == 403 || status == 451) && !body.is_object())) {
        // A 403 with {"error": "sso_required"} passes this test and reaches error_from_answer(); a
        // 403 with an HTML page, an empty body or a JSON array ends here. For 511 the body makes
        // no difference.
        core::service::set_network_block_state(core::service::block_number(NetworkBlock::Refused));
        return std::unexpected(AuthError::network_blocked(NetworkBlock::Refused));
    }
    // An answer that gets this far came through the network, so the block is cleared even when the
    // status is an error such as 500.
    core::service::set_network_block_state(0);
    if (status >= 200 && status <= 299) return body;
    return std::unexpected(error_from_answer(status, body, kind));
}

AuthError transport_error(const core::net::Error& error) {
    // A recognised block takes precedence over the TLS check. The "TLS refused: " prefix below is
    // matched by AuthError::is_retryable(), which then rules out another try.
    const auto kind = core::net::network_block_kind(error);
    core::service::set_network_block_state(core::service::block_number(kind));
    if (kind) return AuthError::network_blocked(*kind);
    if (core::net::is_tls_refusal(error)) return AuthError::service_unavailable("TLS refused: " + error.display());
    return AuthError::service_unavailable(error.display());
}

// Goes from the specific to the general: two codes that mean the same for both kinds of call, then
// the codes of the given kind, then the bare status. A body that is not an object leaves error and
// reason empty, and an empty optional equals none of the codes.
AuthError error_from_answer(std::uint16_t status, const Json& body, CallKind kind) {
    using K = AuthError::Kind;
    const auto error = string_member(body, "error");
    const auto reason = string_member(body, "reason");

    if (status == 403 && error == "account_homed_elsewhere")
        return AuthError::of(K::AccountElsewhere, string_member(body, "webBaseUrl"));
    if (reason == "open_sign_in_waitlisted") return AuthError::of(K::NotOpenYet);

    // With a session token only these pairs of status and code have a meaning of their own. A 401
    // with an unknown code stays a plain HTTP error and is not taken as the end of the session.
    if (kind == CallKind::Session) {
        if (status == 401 && one_of(error, {"account_deletion_in_progress", "oidc_session_invalid", "session_expired"}))
            return AuthError::rejected(*error);
        // Only reasons known to sign_out_reason() are kept; another one leaves the text empty,
        // which is shown as "no reason".
        if (status == 401 && error == "session_revoked")
            return AuthError::of(K::SessionEnded, reason ? sign_out_reason(*reason) : std::nullopt);
        if (status == 401 && error == "account_deleted") return AuthError::of(K::SessionEnded, "account_deleted");
        if (status == 403 && error == "sso_required") return AuthError::of(K::SsoRequired);
        return http_status_error(status);
    }

    if (one_of(error, {"ldap_unavailable", "oidc_connection_not_found", "saml_connection_not_found",
                       "ldap_connection_not_found", "oidc_federation_unavailable", "saml_federation_unavailable",
                       "oidc_federation_not_configured"}))
        return AuthError::of(K::Unavailable);
    if (one_of(error, {"oidc_login_failed", "saml_login_failed"})) return AuthError::of(K::LoginRefused, reason);
    if (error == "oidc_idp_hint_not_allowed") return AuthError::of(K::MethodNotOffered);
    if (one_of(error, {"saml_desktop_code_invalid", "ldap_desktop_code_invalid", "oidc_request_state_invalid"}))
        return AuthError::of(K::AttemptExpired);
    if (error == "oidc_redirect_uri_not_allowed") return AuthError::of(K::ReturnAddressRefused);
    // Statuses count only after the codes: a 400 with "oidc_request_state_invalid" has already
    // become AttemptExpired, while a 400 with an unknown code ends here.
    if (status == 400) return AuthError::of(K::ReturnAddressRefused);
    if (status == 401) return AuthError::of(K::LoginRefused, reason);
    if (status == 404 || status == 503) return AuthError::of(K::Unavailable);
    return http_status_error(status);
}

std::string origin_text(boost::urls::url_view address) {
    const std::string scheme = core::base::ascii_lower(address.scheme());
    unsigned default_port = 0;
    if (scheme == "http" || scheme == "ws")
        default_port = 80;
    else if (scheme == "https" || scheme == "wss")
        default_port = 443;
    else if (scheme == "ftp")
        default_port = 21;
    // A default port of 0 marks a scheme outside the list above, which has no origin here.
    if (default_port == 0 || !address.has_authority() || address.encoded_host().empty()) return "null";
    std::string out = scheme + "://" + core::base::ascii_lower(address.encoded_host());
    if (address.has_port() && !address.port().empty() && address.port_number() != default_port)
        out += fmt::format(":{}", address.port_number());
    return out;
}

}  // namespace velto::core::auth
