#include "core/recorder_setup/test_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/base/ascii.h"
#include "core/service/config.h"

#ifndef VELTO_TEST_SERVER_SETTING
#define VELTO_TEST_SERVER_SETTING 0
#endif

namespace velto::core::recorder_setup {
namespace {

// The variable trimmed; empty counts as not set.
std::optional<std::string> setting_of(const platform::Environment& env, std::string_view name) {
    const auto value = env.get(name);
    if (!value) return std::nullopt;
    const auto trimmed = base::trim_ascii(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool printable_without_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 33 && c <= 126; });
}

bool is_dev_user(std::string_view user) {
    const auto at = user.find('@');
    return user.size() <= 254 && at != std::string_view::npos && at != 0 && user.back() != '@' &&
           printable_without_space(user);
}

bool is_dev_session(std::string_view session) { return session.size() <= 512 && printable_without_space(session); }

// Whether the host is the maker's service domain or a name under it (trailing dots ignored).
bool is_service_host(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const std::string domain = base::ascii_lower(service::kServiceDomain);
    return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

bool is_host_name(std::string_view host) {
    if (host.empty() || host.front() == '-' || host.front() == '.' || host.back() == '-' || host.back() == '.')
        return false;
    if (host.find("..") != std::string_view::npos) return false;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

// One part of a plainly written IPv4 address: 1 to 3 digits, no leading zero, at most 255.
std::optional<int> address_part(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return value;
}

}  // namespace

bool is_test_build() { return VELTO_TEST_SERVER_SETTING != 0; }

TestServerSetting test_server_from_env(bool test_build, bool connect_test, const platform::Environment& env) {
    using K = TestServerSetting::Kind;
    if (!test_build || !connect_test) return {};
    const auto address = setting_of(env, kTestApiBaseUrl);
    const auto user = setting_of(env, kTestDevUser);
    if (!address && !user) return {K::NotSet, {}, 0};
    if (!address || !user) return {K::Invalid, {}, 0};
    const auto origin = check_test_origin(*address);
    if (!origin) return {K::Invalid, {}, origin.error()};
    if (!is_dev_user(*user)) return {K::Invalid, {}, 4};
    const auto session = setting_of(env, kTestDevSession);
    if (session && !is_dev_session(*session)) return {K::Invalid, {}, 5};
    std::string text = (origin->https ? "https://" : "http://") + origin->host;
    if (origin->port) text += fmt::format(":{}", *origin->port);
    return {K::Server, {std::move(text), *user, session}, 0};
}

std::string test_server_error_text(int kind) {
    switch (kind) {
        case 0: return fmt::format("only one of {} and {} is set: both are needed", kTestApiBaseUrl, kTestDevUser);
        case 1: return "the address is not an origin like https://host or http://localhost:4000";
        case 2:
            return "plain http is allowed only to localhost, a .local name or a private (10/8, 172.16/12, "
                   "192.168/16, 127/8) address";
        case 3:
            return fmt::format(
                "the address is a real velto server ({} or a name under it): the dev-user header is never sent there",
                service::kServiceDomain);
        case 4: return "the dev user is not an email-shaped value without spaces";
        case 5: return "the dev session is not a non-empty printable-ASCII value";
        default: return "the test-server setting is not usable";
    }
}

std::expected<TestServer, std::string> test_server_for_clients(const TestServerSetting& setting) {
    switch (setting.kind) {
        case TestServerSetting::Kind::Server: return setting.server;
        case TestServerSetting::Kind::Invalid:
            return std::unexpected("test server refused: " + test_server_error_text(setting.invalid_kind));
        default:
            return std::unexpected(
                std::string("a test-server setting is incomplete: both the address and the dev user are needed"));
    }
}

std::expected<TestOrigin, int> check_test_origin(std::string_view address) {
    const std::string_view text = base::trim_ascii(address);
    const auto marker = text.find("://");
    if (marker == std::string_view::npos) return std::unexpected(1);
    const std::string scheme = base::ascii_lower(text.substr(0, marker));
    if (scheme != "http" && scheme != "https") return std::unexpected(1);
    std::string_view rest = text.substr(marker + 3);
    if (rest.empty() || rest == "/") return std::unexpected(1);
    if (rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/?#@[\\] ") != std::string_view::npos) return std::unexpected(1);
    TestOrigin origin;
    origin.https = scheme == "https";
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
        const auto port = parse_port(rest.substr(colon + 1));
        if (!port || *port == 0) return std::unexpected(1);
        origin.port = *port;
        rest = rest.substr(0, colon);
    }
    origin.host = base::ascii_lower(rest);
    if (is_service_host(origin.host)) return std::unexpected(3);
    if (!is_host_name(origin.host)) return std::unexpected(1);
    if (!origin.https && !is_local_test_host(origin.host)) return std::unexpected(2);
    return origin;
}

bool is_local_test_host(std::string_view host_text) {
    const std::string host = base::ascii_lower(host_text);
    if (host == "localhost") return true;
    if (host.size() > 6 && host.ends_with(".local")) return true;
    std::vector<int> parts;
    std::string_view rest = host;
    while (true) {
        const auto dot = rest.find('.');
        const auto part = address_part(rest.substr(0, dot));
        if (!part) return false;
        parts.push_back(*part);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 4) return false;
    return parts[0] == 10 || parts[0] == 127 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
           (parts[0] == 192 && parts[1] == 168);
}

std::expected<std::uint16_t, std::string> parse_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected("a port is 1 to 5 decimal digits");
    unsigned value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::unexpected("a port is at most 65535");
    return static_cast<std::uint16_t>(value);
}

}  // namespace velto::core::recorder_setup
