#pragma once
// Before the browser opens: how the server wants people to sign in (the mode), which organisation
// connection serves an e-mail address (discovery), and the start of a sign-in for one connection,
// which gives the authorization address the browser opens and the values the callback must match
// later. Desktop (SAML and LDAP) sign-ins carry PKCE values made here from the system's random
// source. Every call blocks for one request (30 s at most).
#include <boost/url/url.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/client.h"
#include "platform/random.h"

namespace velto::core::auth {

// The application's deep-link scheme; the browser comes back through it.
inline constexpr std::string_view kDeepLinkScheme = "com.velto.dictation";

enum class SignInKindTag : std::uint8_t { Single, Open, EmailFirst, NotOffered };

struct SignInKind {
    SignInKindTag tag = SignInKindTag::NotOffered;
    std::string connection_id;           // Single, Open
    std::vector<std::string> idp_hints;  // Open
    bool operator==(const SignInKind&) const = default;
};

// The answer of GET /v1/auth/mode as the client reads it.
struct SignInMode {
    std::optional<std::string> issuer_host;
    std::optional<std::string> issuer_origin;  // origin text of the issuer address
    std::optional<std::string> desktop_return_uri;
    SignInKind kind;
    bool operator==(const SignInMode&) const = default;
};

enum class Protocol : std::uint8_t { Oidc, Saml, Ldap };

// The organisation connection that answers for an address.
struct SsoConnection {
    std::string connection_id;
    Protocol protocol = Protocol::Oidc;
    bool enforced = false;
    bool operator==(const SsoConnection&) const = default;
};

// The random values of a desktop sign-in, each 43 characters of URL-safe base64.
struct PkceValues {
    std::string verifier;
    std::string challenge;
    std::string state;
};

// A sign-in begun at the server.
struct BegunSignIn {
    boost::urls::url authorization_url;
    std::string connection_id;
    Protocol protocol = Protocol::Oidc;
    std::string state;          // OIDC: the server's; SAML and LDAP: ours
    std::string request_state;  // OIDC only
    std::string verifier;       // SAML and LDAP only; stays on this PC for the code exchange
};

std::expected<SignInMode, AuthError> fetch_mode(const AuthClient& client);
SignInMode parse_mode(const Json& answer);

// POST /v1/auth/discover; nothing when no organisation connection answers for the address.
std::expected<std::optional<SsoConnection>, AuthError> discover(const AuthClient& client, std::string_view email);
std::optional<SsoConnection> parse_connection(const Json& answer);

bool looks_like_email(std::string_view text);
bool is_uuid(std::string_view text);

// Where the server sends the browser back to after the login.
std::string sso_callback_uri(const SignInMode& mode, std::string_view connection_id);

std::expected<BegunSignIn, AuthError> start_sign_in(const AuthClient& client, std::string_view connection_id,
                                                    Protocol protocol, std::string_view callback_uri,
                                                    const std::optional<std::string>& idp_hint,
                                                    platform::RandomSource& random = platform::system_random());

// The begin and token paths of a desktop sign-in; nothing for OIDC. The connection id is encoded
// as one path segment.
std::optional<std::pair<std::string, std::string>> desktop_paths(Protocol protocol, std::string_view connection_id);

std::expected<PkceValues, AuthError> make_pkce(platform::RandomSource& random = platform::system_random());

// http to localhost or 127.0.0.1, any port: the development form of a sign-in address.
bool is_loopback_http(boost::urls::url_view address);
// An authorization address the browser may be sent to: https, or loopback http.
bool is_openable_sign_in_address(boost::urls::url_view address);
bool is_desktop_return_uri(std::string_view text);
std::vector<std::string> string_items(const Json& array);

}  // namespace velto::core::auth
