#pragma once
// The browser's way back: checking a deep-link callback address against a waiting sign-in attempt
// and reading its authorization code, then exchanging that code for a session token. The states
// are compared in constant time. The exchange blocks for one request (30 s at most).
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/client.h"
#include "core/auth/start.h"

namespace velto::core::auth {

// What a callback that matches its attempt carries.
struct CallbackParams {
    std::string code;   // never empty
    std::string state;  // equal to the attempt's
    bool operator==(const CallbackParams&) const = default;
};

// Checks the callback address against the attempt's connection id and state. A callback whose
// state does not match never reports its error; a denied callback never complains about a code.
std::expected<CallbackParams, AuthError> check_callback(std::string_view callback, std::string_view connection_id,
                                                        std::string_view state);

// The code exchange: OIDC sends the attempt's request state, SAML and LDAP the PKCE verifier.
std::expected<std::string, AuthError> finish_sign_in(const AuthClient& client, std::string_view connection_id,
                                                     Protocol protocol, std::string_view request_state_or_verifier,
                                                     const CallbackParams& params);

std::expected<std::string, AuthError> session_token_from_answer(const Json& answer);

// Host (lower case) and port of an https address whose host is a domain name with at least one ".".
std::optional<std::pair<std::string, std::uint16_t>> https_host(boost::urls::url_view address);

// True when a query parameter wreply, relaystate or redirect_uri (any case) names an http(s)
// address on one of the service's hosts: a page that hands the sign-in back to the service.
bool returns_to_service(boost::urls::url_view address, const std::vector<std::string>& service_hosts);

}  // namespace velto::core::auth
