#include "core/service/config.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/crash/known_secrets.h"

namespace velto::core::service {
namespace {

constexpr std::string_view kTarget = "velto_core::config";

// An absolute http or https address with a host.
std::optional<boost::urls::url> http_address(std::string_view text) {
    // A full URI: a fragment is allowed too.
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    const std::string scheme = base::ascii_lower(parsed->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (!parsed->has_authority() || !base::host_is_whole(*parsed) || parsed->encoded_host().empty())
        return std::nullopt;
    return *parsed;
}

boost::urls::url origin_from_env(Environment env, const platform::Environment& reader, std::string_view var,
                                 boost::urls::url (*compiled)(Environment)) {
    if (auto value = clean_var(reader, var)) {
        if (auto address = http_address(*value)) return *address;
        velto::core::base::log_warn(kTarget, "ignoring invalid {}={}", var, service::quoted(*value));
    }
    return compiled(env);
}

boost::urls::url parse_compiled(std::string_view text, const char* invariant) {
    auto parsed = core::base::parse_absolute_url(text);
    if (!parsed) base::panic(invariant);
    return *parsed;
}

bool printable_ascii_no_space(std::string_view s) {
    for (unsigned char c : s)
        if (c < 33 || c > 126) return false;
    return true;
}

}  // namespace

std::string_view name(Environment env) { return env == Environment::Local ? "local" : "prod"; }

std::optional<std::string> clean_var(const platform::Environment& reader, std::string_view var) {
    auto raw = reader.get(var);
    if (!raw || !core::base::is_valid_utf8(*raw)) return std::nullopt;
    std::string_view v = core::base::trim_white(*raw);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = core::base::trim_white(v.substr(1, v.size() - 2));
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

Environment environment(const platform::Environment& reader) {
    auto value = clean_var(reader, "VELTO_ENV");
    if (!value) return Environment::Prod;
    if (base::equals_ignore_ascii_case(*value, "local")) return Environment::Local;
    if (base::equals_ignore_ascii_case(*value, "prod") || base::equals_ignore_ascii_case(*value, "production"))
        return Environment::Prod;
    velto::core::base::log_warn(kTarget, "unknown environment {} (expected prod or local); using {}",
                                service::quoted(*value), name(Environment::Prod));
    return Environment::Prod;
}

boost::urls::url compiled_api_url(Environment env) {
    return parse_compiled(env == Environment::Local ? kLocalApiOrigin : kProdApiOrigin, "compiled-in API URL is valid");
}

boost::urls::url compiled_web_url(Environment env) {
    return parse_compiled(env == Environment::Local ? kLocalWebOrigin : kProdWebOrigin, "compiled-in web URL is valid");
}

boost::urls::url web_url(Environment env, const platform::Environment& reader) {
    return origin_from_env(env, reader, "VELTO_WEB_URL", compiled_web_url);
}

boost::urls::url api_base_url(Environment env, const platform::Environment& reader) {
    return origin_from_env(env, reader, "VELTO_API_BASE_URL", compiled_api_url);
}

bool is_compiled_api_origin(boost::urls::url_view address) {
    const std::string origin = core::base::url_origin(address);
    for (Environment env : {Environment::Prod, Environment::Local})
        if (core::base::url_origin(compiled_api_url(env)) == origin) return true;
    return false;
}

bool uses_default_server(boost::urls::url_view address) {
    return core::base::url_origin(address) == core::base::url_origin(compiled_api_url(Environment::Prod));
}

bool is_servers_own_web(boost::urls::url_view api, boost::urls::url_view web) {
    const std::string origin = core::base::url_origin(web);
    if (uses_default_server(api)) return origin == core::base::url_origin(compiled_web_url(Environment::Prod));
    for (Environment env : {Environment::Prod, Environment::Local})
        if (core::base::url_origin(compiled_web_url(env)) == origin) return true;
    if (!api.has_authority() || !web.has_authority() || api.encoded_host().empty()) return false;
    if (base::ascii_lower(api.scheme()) != base::ascii_lower(web.scheme())) return false;
    const std::string host = base::ascii_lower(api.encoded_host());
    if (host != base::ascii_lower(web.encoded_host())) return false;
    // Another server's web application is of its own origin; only on this machine does a service
    // serve it from a port of its own beside its API's (as the development service does).
    const bool this_machine = host == "localhost" || host == "[::1]" || host.starts_with("127.");
    return this_machine || core::base::url_origin(api) == origin;
}

std::string_view message(DevOverrideError error) {
    switch (error) {
        case DevOverrideError::BadAddress: return "not an http or https address";
        case DevOverrideError::RealServer: return "the dev-user header is never sent to a real velto server";
        case DevOverrideError::BadDevUser: return "the dev user is not an email-shaped value without spaces";
        case DevOverrideError::BadDevSession: return "the dev session is not a non-empty printable-ASCII value";
        case DevOverrideError::BadSignIn: return "the sign-in is not a printable-ASCII token";
    }
    return "";
}

std::expected<boost::urls::url, DevOverrideError> check_test_server(std::string_view address) {
    auto parsed = http_address(address);
    if (!parsed) return std::unexpected(DevOverrideError::BadAddress);
    std::string host = base::ascii_lower(parsed->encoded_host());
    while (!host.empty() && host.back() == '.') host.pop_back();
    const std::string domain = base::ascii_lower(kServiceDomain);
    if (host == domain ||
        (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.'))
        return std::unexpected(DevOverrideError::RealServer);
    return *parsed;
}

std::expected<std::string, DevOverrideError> check_dev_user(std::string_view user) {
    if (user.empty() || user.find('@') == std::string_view::npos || !printable_ascii_no_space(user))
        return std::unexpected(DevOverrideError::BadDevUser);
    return std::string(user);
}

std::expected<std::optional<std::string>, DevOverrideError> check_dev_session(std::optional<std::string_view> session) {
    if (!session) return std::optional<std::string>();
    if (session->empty() || session->size() > 512 || !printable_ascii_no_space(*session))
        return std::unexpected(DevOverrideError::BadDevSession);
    core::crash::remember_session_secret(*session);
    return std::optional<std::string>(std::string(*session));
}

std::expected<std::string, DevOverrideError> check_sign_in(
    std::string_view address, std::string_view token, const std::function<bool(boost::urls::url_view)>& origin_ok) {
    auto parsed = core::base::parse_absolute_url(address);
    if (!parsed || !origin_ok || !origin_ok(*parsed)) return std::unexpected(DevOverrideError::BadAddress);
    if (token.empty() || token.size() > 8192 || !printable_ascii_no_space(token))
        return std::unexpected(DevOverrideError::BadSignIn);
    core::crash::remember_secret(token);
    return std::string(token);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return out;
}

}  // namespace velto::core::service
