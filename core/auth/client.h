#pragma once
// The sign-in client: the part of the core library that talks to the service's sign-in endpoints
// under /v1/auth/, to GET /v1/me and to the session's sign-out. It sits on the service client's
// transport (identity headers, the redirect rule anchored at the API origin, one shared HTTP
// client for every copy) and reads every answer through one request step that keeps the
// process-wide network-block state up to date.
//
// The client is immutable and safe to use from any thread. Every call blocks (30 s per request at
// most); run it on the run time's blocking pool.
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/auth/error.h"
#include "core/net/http.h"
#include "core/service/client.h"

namespace velto::core::auth {

using Json = nlohmann::ordered_json;

// Whether a sign-in asks the server for a fresh login at the identity provider.
enum class ForceReauth : std::uint8_t { No, Yes };

// Whether a call carries the session token; it changes how error answers are read.
enum class CallKind : std::uint8_t { SignIn, Session };

inline constexpr std::chrono::seconds kSignInRequestTimeout{30};

class AuthClient {
public:
    // Builds the client for the API base address (the base's path prefix is kept in front of every
    // endpoint path). A base that is not an absolute address is a broken program.
    static AuthClient make(std::string_view api_base, core::service::ApiClientOptions options = {});

    // A copy sharing the HTTP client, with the re-authentication flag set as given.
    AuthClient with_flag(ForceReauth force) const;

    const boost::urls::url& base() const { return api_.base(); }
    ForceReauth force_reauth() const { return force_reauth_; }

    // The base path without its trailing "/", then the endpoint path; no query.
    std::string url(std::string_view path) const { return api_.url(path); }
    // A request without a token that accepts JSON; with a body, that body is sent as JSON.
    core::net::Request sign_in_request(std::string method, std::string_view path) const;
    core::net::Request sign_in_request(std::string method, std::string_view path, const Json& body) const;
    // A request that carries the session token as its bearer (kept out of every log line).
    core::net::Request session_request(std::string method, std::string_view path, std::string_view token) const;

    const core::net::Client& transport() const { return api_.transport(); }

private:
    explicit AuthClient(core::service::ApiClient api) : api_(std::move(api)) {}
    core::service::ApiClient api_;
    ForceReauth force_reauth_ = ForceReauth::No;
};

// The one request step of every sign-in call: Accept JSON, 30 s, send, read the whole body, keep
// the network-block state, and turn every answer that is not 2xx into an AuthError. A body that
// is empty or not JSON reads as null.
std::expected<Json, AuthError> send_json(const AuthClient& client, core::net::Request request, CallKind kind);

// A failed send or body read: sets (or clears) the network-block state.
AuthError transport_error(const core::net::Error& error);

// The reading of an answer that is not 2xx.
AuthError error_from_answer(std::uint16_t status, const Json& body, CallKind kind);

// "scheme://host[:port]", the port only when it is not the scheme's default; "null" for an
// address without a scheme-host-port origin.
std::string origin_text(boost::urls::url_view address);

}  // namespace velto::core::auth
