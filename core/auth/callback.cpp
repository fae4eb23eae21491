/*
 * Takes a sign-in from the browser's return address to a session token, and examines addresses met
 * on the way. check_callback() tests the address, the connection and the state in that order and
 * only then reads the error or the code. finish_sign_in() posts that code through send_json() and
 * leaves it to session_token_from_answer() to pull out the token. Code and token are each
 * registered with remember_secret() before they are handed on. https_host() and
 * returns_to_service() stand apart from this path and keep no state.
 */
#include "core/auth/callback.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <boost/url/parse.hpp>

#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/crash/known_secrets.h"
#include "core/service/helpers.h"

namespace velto::core::auth {
namespace {

// Lengths first, then every byte, without stopping at the first difference.
bool same_state(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must be
    // ruled out before it.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Accepts two path forms. After /sso-callback/ the rest must be this attempt's encoded connection
// id, trailing slashes ignored. The browser-return form names no connection, so there only the
// state, checked later, ties the callback to its attempt.
bool belongs_to_attempt(boost::urls::url_view u, std::string_view connection_id) {
    // The authority is the bare host: a user-info part or a port would let another address pass for it.
    if (core::base::ascii_lower(u.scheme()) != kDeepLinkScheme || !u.has_authority() || u.has_userinfo() ||
        u.has_port() || u.encoded_host() != "signin")
        return false;
    std::string_view path = u.encoded_path();
    constexpr std::string_view kSso = "/sso-callback/";
    if (path.starts_with(kSso)) {
        path.remove_prefix(kSso.size());
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        // The id went into the return address as one encoded path segment.
        return path == core::service::encode_path_segment(connection_id);
    }
    if (path == "/browser-return" || path == "/browser-return/") return !u.has_fragment() && !connection_id.empty();
    return false;
}

}  // namespace

std::expected<CallbackParams, AuthError> check_callback(std::string_view callback, std::string_view connection_id,
                                                        std::string_view state) {
    // The parser's reason only: the address itself holds the code.
    auto parsed = boost::urls::parse_uri(core::base::trim_white(callback));
    if (!parsed) return std::unexpected(AuthError::bad_callback("unparseable URL: " + parsed.error().message()));
    if (!core::base::host_is_whole(*parsed))
        return std::unexpected(AuthError::bad_callback("unparseable URL: the host is not followed by a path"));
    if (!belongs_to_attempt(*parsed, connection_id))
        return std::unexpected(AuthError::bad_callback("not the sign-in that was started"));

    std::optional<std::string> code, got_state, error, description;
    for (auto param : core::base::query_params(*parsed)) {
        std::optional<std::string>* slot = param.key == "code"                ? &code
                                           : param.key == "state"             ? &got_state
                                           : param.key == "error"             ? &error
                                           : param.key == "error_description" ? &description
                                                                              : nullptr;
        // A repeated parameter overwrites the earlier one, so the last value counts. A key without
        // a value is stored as an empty string: a bare "error" is still a denial, while a bare
        // "state" or "code" is refused as missing.
        if (slot) *slot = param.has_value ? param.value : std::string();
    }

    // Must come before same_state(), which calls two empty strings equal: an attempt with an empty
    // state would otherwise match a callback with an empty one.
    if (!got_state || got_state->empty()) return std::unexpected(AuthError::bad_callback("missing state"));
    if (!same_state(*got_state, state))
        return std::unexpected(AuthError::bad_callback("not the sign-in that was started"));
    if (error) {
        // A description of nothing but white space is dropped. The code goes in front of the colon
        // because AuthError::log_text() logs only what stands before the first one.
        const std::string_view detail = description ? core::base::trim_white(*description) : std::string_view();
        if (detail.empty()) return std::unexpected(AuthError::denied(*error));
        return std::unexpected(AuthError::denied(fmt::format("{}: {}", *error, detail)));
    }
    if (!code || code->empty()) return std::unexpected(AuthError::bad_callback("missing code"));
    core::crash::remember_secret(*code);
    return CallbackParams{std::move(*code), std::move(*got_state)};
}

std::expected<std::string, AuthError> finish_sign_in(const AuthClient& client, std::string_view connection_id,
                                                     Protocol protocol, std::string_view request_state_or_verifier,
                                                     const CallbackParams& params) {
    core::net::Request request;
    if (protocol == Protocol::Oidc) {
        const Json body = {
            {"requestState", std::string(request_state_or_verifier)}, {"code", params.code}, {"state", params.state}};
        // The id is encoded so that it stays a single segment of the endpoint path.
        request = client.sign_in_request(
            "POST", fmt::format("/v1/auth/oidc/{}/callback", core::service::encode_path_segment(connection_id)), body);
    } else {
        const Json body = {{"code", params.code}, {"codeVerifier", std::string(request_state_or_verifier)}};
        request = client.sign_in_request("POST", desktop_paths(protocol, connection_id)->second, body);
    }
    auto answer = send_json(client, std::move(request), CallKind::SignIn);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return session_token_from_answer(*answer);
}

// A 2xx status is not proof of a token: send_json() returns null for an empty or non-JSON body,
// and that fails here just like a missing, empty or non-string token. The error text begins with
// "malformed", which is_retryable() reads as a reason not to try again.
std::expected<std::string, AuthError> session_token_from_answer(const Json& answer) {
    if (answer.is_object()) {
        auto it = answer.find("sessionToken");
        if (it != answer.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            core::crash::remember_secret(it->get_ref<const std::string&>());
            return it->get<std::string>();
        }
    }
    return std::unexpected(AuthError::service_unavailable("malformed callback response"));
}

std::optional<std::pair<std::string, std::uint16_t>> https_host(boost::urls::url_view address) {
    if (core::base::ascii_lower(address.scheme()) != "https" || address.host_type() != boost::urls::host_type::name)
        return std::nullopt;
    std::string host = core::base::ascii_lower(address.encoded_host());
    if (host.find('.') == std::string::npos) return std::nullopt;
    // A name whose last label is a number is an IPv4 address to a browser.
    std::string_view last = host;
    // The closing dot of a fully qualified name is set aside first, so "host.10." is judged by
    // "10" and refused like "host.10", while "host.10a" passes. back() is valid because the host
    // holds at least one dot.
    if (last.back() == '.') last.remove_suffix(1);
    last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
    std::uint16_t port = 443;
    if (address.has_port() && !address.port().empty()) {
        // port_number() gives 0 for a port that does not fit 16 bits, so the text tells the cases
        // apart: 70000 is refused, a literal 0 is kept.
        if (address.port_number() == 0 && address.port() != "0") return std::nullopt;
        port = address.port_number();
    }
    return std::pair{std::move(host), port};
}

bool returns_to_service(boost::urls::url_view address, const std::vector<std::string>& service_hosts) {
    if (service_hosts.empty()) return false;
    for (auto param : core::base::query_params(address)) {
        const bool known = core::base::equals_ignore_ascii_case(param.key, "wreply") ||
                           core::base::equals_ignore_ascii_case(param.key, "relaystate") ||
                           core::base::equals_ignore_ascii_case(param.key, "redirect_uri");
        if (!known || !param.has_value) continue;
        // A value that is not an absolute address is passed over, not treated as a failure, so a
        // later parameter can still match.
        auto target = boost::urls::parse_uri(param.value);
        if (!target || !core::base::host_is_whole(*target)) continue;
        const std::string scheme = core::base::ascii_lower(target->scheme());
        if (scheme != "http" && scheme != "https") continue;
        for (const auto& host : service_hosts)
            if (core::base::equals_ignore_ascii_case(target->encoded_host(), host)) return true;
    }
    return false;
}

}  // namespace velto::core::auth
