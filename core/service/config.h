#pragma once
// The run environment and the two service origins (web application and web API): compiled-in
// addresses per environment, replaced by VELTO_WEB_URL / VELTO_API_BASE_URL when those hold a
// usable address. Also the checks for the developer overrides that test clients accept.
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace velto::core::service {

// The compiled-in origins. The production values are a build setting.
#ifndef VELTO_PROD_WEB_ORIGIN
#define VELTO_PROD_WEB_ORIGIN "https://app.velto.app"
#endif
#ifndef VELTO_PROD_API_ORIGIN
#define VELTO_PROD_API_ORIGIN "https://api.velto.app"
#endif
#ifndef VELTO_SERVICE_DOMAIN
#define VELTO_SERVICE_DOMAIN "velto.app"
#endif
inline constexpr std::string_view kProdWebOrigin = VELTO_PROD_WEB_ORIGIN;
inline constexpr std::string_view kProdApiOrigin = VELTO_PROD_API_ORIGIN;
inline constexpr std::string_view kLocalWebOrigin = "http://127.0.0.1:3000";
inline constexpr std::string_view kLocalApiOrigin = "http://127.0.0.1:4000";
// The maker's service domain: developer-only headers never go to it or any host under it.
inline constexpr std::string_view kServiceDomain = VELTO_SERVICE_DOMAIN;

enum class Environment { Prod, Local };

// "prod" or "local".
std::string_view name(Environment env);

// A variable's value trimmed, with one pair of enclosing double quotes removed and trimmed again;
// nothing when unset, not valid UTF-8 or empty after cleaning.
std::optional<std::string> clean_var(const platform::Environment& reader, std::string_view name);

// VELTO_ENV: "local" (any ASCII case) gives Local; unset, "prod" and "production" give Prod; any
// other value gives Prod with a warning.
Environment environment(const platform::Environment& reader);

// VELTO_WEB_URL / VELTO_API_BASE_URL when they hold an absolute http(s) address with a host (kept
// whole, path and query included); otherwise, with a warning for an unusable value, the compiled-in
// origin of the environment.
boost::urls::url web_url(Environment env, const platform::Environment& reader);
boost::urls::url api_base_url(Environment env, const platform::Environment& reader);

// The compiled-in API origin of the environment, parsed.
boost::urls::url compiled_api_url(Environment env);
boost::urls::url compiled_web_url(Environment env);

// Whether the address has the origin (scheme, host, port) of the compiled-in API origin of either environment.
bool is_compiled_api_origin(boost::urls::url_view address);

// Whether the address has the origin of the production API origin, the server whose data lives
// in the data folder itself.
bool uses_default_server(boost::urls::url_view address);

// Whether the web application's address is the API server's own, so that the run may keep the
// API server's data folder: for velto's own server only the compiled-in production web origin; for
// another server a compiled-in web origin of either environment, the API's own origin, or on this
// machine (localhost, 127.x, [::1]) the API's host and scheme at any port (a development service
// serves both there).
bool is_servers_own_web(boost::urls::url_view api, boost::urls::url_view web);

enum class DevOverrideError { BadAddress, RealServer, BadDevUser, BadDevSession, BadSignIn };

// The one-sentence text of the failure.
std::string_view message(DevOverrideError error);

// A test server's address: http(s) with a host, and never the maker's service domain or a host under it.
std::expected<boost::urls::url, DevOverrideError> check_test_server(std::string_view address);
// Non-empty, holds "@", printable ASCII without space.
std::expected<std::string, DevOverrideError> check_dev_user(std::string_view user);
// Optional; when given 1 to 512 bytes of printable ASCII without space.
std::expected<std::optional<std::string>, DevOverrideError> check_dev_session(std::optional<std::string_view> session);
// A real sign-in for a client: the address must pass the caller's origin check, and the token must be
// 1 to 8,192 bytes of printable ASCII without space.
std::expected<std::string, DevOverrideError> check_sign_in(std::string_view address, std::string_view token,
                                                           const std::function<bool(boost::urls::url_view)>& origin_ok);

// The text in double quotes with control characters, quotes and backslashes escaped, as warnings show values.
std::string quoted(std::string_view text);

}  // namespace velto::core::service
