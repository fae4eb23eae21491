/*
 * Reads the server's sign-in settings and begins a sign-in for one connection. parse_mode and
 * parse_connection turn answers into plain values and treat members they can't use as absent, so a
 * strange answer yields fewer choices and not an error. start_sign_in is stricter: it fails unless
 * the answer holds an address that is_openable_sign_in_address accepts. It then follows one of two
 * routes, OIDC with state values from the server, or SAML and LDAP with values from make_pkce. The
 * code keeps no state between calls; what the callback needs travels in BegunSignIn.
 */
#include "core/auth/start.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include <array>
#include <cstddef>

#include "core/base/encoding.h"
#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/crash/known_secrets.h"
#include "core/service/helpers.h"

namespace velto::core::auth {
namespace {

// The pointer refers into the given object and is valid only as long as that object lives
// unchanged. Anything but an object gives null, so lookups can be chained without checking the
// type first.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, const char* name) {
    const Json* m = member(object, name);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

// Anything but SAML reads as "ldap", so OIDC has to be ruled out before the call, as desktop_paths
// does.
std::string_view protocol_word(Protocol protocol) { return protocol == Protocol::Saml ? "saml" : "ldap"; }

// 32 bytes are 256 bits; at 6 bits a character that makes 43 characters without padding. If the
// random source fails, the sign-in fails too, and the zeroed buffer is never used.
std::expected<std::string, AuthError> random_b64url(platform::RandomSource& random) {
    std::array<std::byte, 32> bytes{};
    if (!random.fill(bytes)) return std::unexpected(AuthError::service_unavailable("no secure random source"));
    return core::base::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     core::base::Base64Alphabet::Url, core::base::Base64Padding::Without);
}

// The authorization address of a begin answer, when the browser may be sent there.
std::optional<boost::urls::url> authorization_address(const Json& answer) {
    const auto text = string_member(answer, "authorizationUrl");
    if (!text) return std::nullopt;
    auto parsed = boost::urls::parse_uri(*text);
    if (!parsed || !is_openable_sign_in_address(*parsed)) return std::nullopt;
    return boost::urls::url(*parsed);
}

// A host whose last label is a number is read as an IPv4 address by URL parsers, which rewrite
// any form but the plain dotted quad.
bool looks_numeric_host(std::string_view host) {
    // One trailing dot is ignored, so "10.0.0.1." is still seen as numeric; is_canonical_ipv4 then
    // refuses it for its empty fifth label.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const auto last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
    if (last.empty()) return false;
    if (last.starts_with("0x")) return true;
    return last.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_canonical_ipv4(std::string_view host) {
    int labels = 0;
    while (true) {
        const auto dot = host.find('.');
        const auto label = host.substr(0, dot);
        if (label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0')) return false;
        // The order matters: at most three characters, all of them digits, are left when std::stoi
        // runs, so it can neither throw nor overflow.
        if (label.find_first_not_of("0123456789") != std::string_view::npos || std::stoi(std::string(label)) > 255)
            return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return labels == 4;
}

AuthError malformed_begin() { return AuthError::service_unavailable("malformed begin response"); }

}  // namespace

std::expected<SignInMode, AuthError> fetch_mode(const AuthClient& client) {
    auto answer = send_json(client, client.sign_in_request("GET", "/v1/auth/mode"), CallKind::SignIn);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return parse_mode(*answer);
}

// The kind starts as NotOffered and changes only when every value a mode needs is there; "single"
// or "open" without a default connection stays NotOffered.
SignInMode parse_mode(const Json& answer) {
    SignInMode mode;
    // Stands in for a missing "oidc" member, so the lookups below find nothing and need no null
    // check. It is static because the reference to it must stay valid.
    static const Json kNull;
    const Json* oidc_member = member(answer, "oidc");
    const Json& oidc = oidc_member ? *oidc_member : kNull;

    // The issuer is read before the provider check, so its host and origin are filled in even when
    // the sign-in kind ends up as NotOffered.
    if (auto issuer = string_member(oidc, "issuer")) {
        if (auto parsed = boost::urls::parse_uri(*issuer); parsed && parsed->has_authority() &&
                                                           core::base::host_is_whole(*parsed) &&
                                                           !parsed->encoded_host().empty()) {
            mode.issuer_host = core::base::ascii_lower(parsed->encoded_host());
            // An origin text of "null" names no usable origin, so the field stays empty.
            if (auto origin = origin_text(*parsed); origin != "null") mode.issuer_origin = origin;
        }
    }

    if (string_member(answer, "authProvider") != "oidc") return mode;
    const auto sign_in = string_member(oidc, "signIn");
    const auto connection = non_empty(string_member(oidc, "defaultConnectionId"));
    if (sign_in == "single" && connection) {
        mode.kind = {SignInKindTag::Single, *connection, {}};
    } else if (sign_in == "open" && connection) {
        const Json* hints = member(oidc, "idpHints");
        mode.kind = {SignInKindTag::Open, *connection, hints ? string_items(*hints) : std::vector<std::string>{}};
        // A return address that fails the check is dropped without an error, and sso_callback_uri
        // then falls back to the deep link.
        if (auto ret = string_member(oidc, "desktopReturnUri"); ret && is_desktop_return_uri(*ret))
            mode.desktop_return_uri = ret;
    } else if (sign_in == "email-first") {
        mode.kind = {SignInKindTag::EmailFirst, {}, {}};
    }
    return mode;
}

std::expected<std::optional<SsoConnection>, AuthError> discover(const AuthClient& client, std::string_view email) {
    const Json body = {{"email", std::string(core::base::trim_white(email))}};
    auto answer = send_json(client, client.sign_in_request("POST", "/v1/auth/discover", body), CallKind::SignIn);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return parse_connection(*answer);
}

std::optional<SsoConnection> parse_connection(const Json& answer) {
    const auto id = string_member(answer, "connectionId");
    const auto mode = string_member(answer, "mode");
    // An absent mode compares unequal to both words, so it is refused here as well.
    if (!id || !is_uuid(*id) || (mode != "sso" && mode != "sso-or-local")) return std::nullopt;
    SsoConnection c;
    c.connection_id = *id;
    const auto protocol = string_member(answer, "protocol");
    // An absent or unknown protocol falls back to OIDC.
    c.protocol = protocol == "saml" ? Protocol::Saml : protocol == "ldap" ? Protocol::Ldap : Protocol::Oidc;
    // With "sso-or-local" the flag stays false whatever the answer says, and with "sso" it takes a
    // real boolean true; the string "true" doesn't count.
    if (mode == "sso") {
        const Json* enforced = member(answer, "enforced");
        c.enforced = enforced && enforced->is_boolean() && enforced->get<bool>();
    }
    return c;
}

// A rough check on the trimmed text: exactly one "@" with something on both sides. "a@b" passes;
// "@b", "a@" and "a@b@c" don't.
bool looks_like_email(std::string_view text) {
    const std::string_view t = core::base::trim_white(text);
    const auto at = t.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < t.size() && t.find('@', at + 1) == std::string_view::npos;
}

bool is_uuid(std::string_view text) { return core::service::is_uuid(text); }

// The https return address applies to the default connection of an open mode alone. Any other
// connection, for instance one found by discovery, comes back through the deep link with its id in
// the path.
std::string sso_callback_uri(const SignInMode& mode, std::string_view connection_id) {
    if (mode.kind.tag == SignInKindTag::Open && mode.desktop_return_uri && mode.kind.connection_id == connection_id)
        return *mode.desktop_return_uri;
    return fmt::format("{}://signin/sso-callback/{}", kDeepLinkScheme,
                       core::service::encode_path_segment(connection_id));
}

// callback_uri, idp_hint and the client's forced sign-in matter for OIDC only; random is used only
// for SAML and LDAP. Fields that belong to the other route stay empty in the result.
std::expected<BegunSignIn, AuthError> start_sign_in(const AuthClient& client, std::string_view connection_id,
                                                    Protocol protocol, std::string_view callback_uri,
                                                    const std::optional<std::string>& idp_hint,
                                                    platform::RandomSource& random) {
    BegunSignIn begun;
    begun.connection_id = std::string(connection_id);
    begun.protocol = protocol;

    if (protocol == Protocol::Oidc) {
        Json body = {{"redirectUri", std::string(callback_uri)}};
        // A provider hint takes precedence: when one is given, forceReauth isn't sent even if the
        // client asks for it.
        if (idp_hint)
            body["idpHint"] = *idp_hint;
        else if (client.force_reauth() == ForceReauth::Yes)
            body["forceReauth"] = true;
        const auto path = fmt::format("/v1/auth/oidc/{}/begin", core::service::encode_path_segment(connection_id));
        auto answer = send_json(client, client.sign_in_request("POST", path, body), CallKind::SignIn);
        if (!answer) return std::unexpected(std::move(answer.error()));
        auto address = authorization_address(*answer);
        auto state = non_empty(string_member(*answer, "state"));
        auto request_state = non_empty(string_member(*answer, "requestState"));
        // All three values are required, since a sign-in without its state values couldn't be
        // matched or finished later.
        if (!address || !state || !request_state) return std::unexpected(malformed_begin());
        begun.authorization_url = std::move(*address);
        // Registered before the move below, which would leave nothing to register.
        core::crash::remember_secret(*request_state);
        begun.state = std::move(*state);
        begun.request_state = std::move(*request_state);
        return begun;
    }

    auto pkce = make_pkce(random);
    if (!pkce) return std::unexpected(std::move(pkce.error()));
    // Only the challenge goes out with the begin request; the verifier is kept back in
    // BegunSignIn. The body holds its own copy of the state, so moving the original afterwards is
    // fine.
    const Json body = {{"state", pkce->state}, {"codeChallenge", pkce->challenge}, {"codeChallengeMethod", "S256"}};
    // This has a value here because OIDC returned above, so the dereference below needs no check.
    const auto paths = desktop_paths(protocol, connection_id);
    auto answer = send_json(client, client.sign_in_request("POST", paths->first, body), CallKind::SignIn);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto address = authorization_address(*answer);
    if (!address) return std::unexpected(malformed_begin());
    begun.authorization_url = std::move(*address);
    begun.state = std::move(pkce->state);
    begun.verifier = std::move(pkce->verifier);
    return begun;
}

// The first path is for begin, the second for the token exchange; start_sign_in relies on that
// order.
std::optional<std::pair<std::string, std::string>> desktop_paths(Protocol protocol, std::string_view connection_id) {
    if (protocol == Protocol::Oidc) return std::nullopt;
    const auto word = protocol_word(protocol);
    const auto id = core::service::encode_path_segment(connection_id);
    return std::pair{fmt::format("/v1/auth/{}/{}/desktop/begin", word, id),
                     fmt::format("/v1/auth/{}/{}/desktop/token", word, id)};
}

// Verifier and state come from separate draws, so the state, which is sent to the server, says
// nothing about the verifier.
std::expected<PkceValues, AuthError> make_pkce(platform::RandomSource& random) {
    auto verifier = random_b64url(random);
    if (!verifier) return std::unexpected(std::move(verifier.error()));
    auto state = random_b64url(random);
    if (!state) return std::unexpected(std::move(state.error()));
    core::crash::remember_secret(*verifier);
    // S256 hashes the verifier's 43 characters as text, not the 32 bytes behind them; hashing the
    // bytes would give a challenge the server can't match.
    const auto digest = core::base::sha256(*verifier);
    PkceValues v;
    v.challenge =
        core::base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
                                  core::base::Base64Alphabet::Url, core::base::Base64Padding::Without);
    v.verifier = std::move(*verifier);
    v.state = std::move(*state);
    return v;
}

bool is_loopback_http(boost::urls::url_view address) {
    if (core::base::ascii_lower(address.scheme()) != "http" || !core::base::host_is_whole(address)) return false;
    const std::string host = core::base::ascii_lower(address.encoded_host());
    return host == "localhost" || host == "127.0.0.1";
}

// An https address is decided here on its host alone, with any port; every other scheme must pass
// the loopback check.
bool is_openable_sign_in_address(boost::urls::url_view address) {
    if (core::base::ascii_lower(address.scheme()) == "https")
        return address.has_authority() && core::base::host_is_whole(address) && !address.encoded_host().empty();
    return is_loopback_http(address);
}

bool is_desktop_return_uri(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed || !core::base::host_is_whole(*parsed)) return false;
    const boost::urls::url_view& u = *parsed;
    // The text must already be in the form a URL parser would write it: a lower-case scheme and
    // host, no percent-escapes or other bytes it would rewrite.
    if (u.scheme() != "https" || !u.has_authority()) return false;
    const std::string_view host = u.encoded_host();
    if (host.empty()) return false;
    // This set also shuts out "%", upper-case letters and the brackets of an IPv6 address.
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    if (looks_numeric_host(host) && !is_canonical_ipv4(host)) return false;
    // Even an explicit ":443" is refused, because a URL parser would drop it and change the text.
    if (u.has_port() || u.has_userinfo()) return false;
    if (u.encoded_path() != "/app-link/return/desktop") return false;
    return !u.has_query() && !u.has_fragment();
}

// Anything but an array gives an empty list; items that aren't strings are skipped, and the rest
// keep their order, duplicates included.
std::vector<std::string> string_items(const Json& array) {
    std::vector<std::string> out;
    if (!array.is_array()) return out;
    for (const auto& item : array)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace velto::core::auth
