#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/app_shell.h"
#include "platform/cookie_header.h"

namespace velto::platform {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

struct Address {
    std::string scheme;
    std::string host;
    std::string path;
};

// Scheme, lower-cased host (no user, no port) and path of an absolute address.
std::optional<Address> split(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Address a{lower(url.substr(0, colon)), {}, "/"};
    auto rest = url.substr(colon + 3);
    const auto end = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
    } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
        authority = authority.substr(0, port);
    }
    a.host = lower(authority);
    auto path = rest.substr(end);
    path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
    if (!path.empty()) a.path = std::string(path);
    return a;
}

}  // namespace

std::expected<WebCookie, std::string> parse_set_cookie(std::string_view text, std::string_view host, std::int64_t now) {
    if (has_control(text)) return std::unexpected(std::string("the cookie holds a control character"));
    auto rest = text;
    auto next_part = [&rest] {
        const auto semi = std::min(rest.find(';'), rest.size());
        auto part = trim(rest.substr(0, semi));
        rest.remove_prefix(std::min(semi + 1, rest.size()));
        return part;
    };
    const auto pair = next_part();
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::unexpected(std::string("the cookie has no name=value"));
    WebCookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    if (c.name.empty()) return std::unexpected(std::string("the cookie has no name"));
    c.domain = lower(host);
    while (!rest.empty()) {
        const auto attr = next_part();
        const auto attr_eq = attr.find('=');
        const auto key = lower(trim(attr.substr(0, attr_eq)));
        const auto value = attr_eq == std::string_view::npos ? std::string_view() : trim(attr.substr(attr_eq + 1));
        if (key == "path") {
            if (!value.starts_with('/')) return std::unexpected(std::string("the cookie's Path does not begin with /"));
            c.path = std::string(value);
        } else if (key == "domain") {
            auto d = value;
            if (d.starts_with('.')) d.remove_prefix(1);
            if (d.empty()) return std::unexpected(std::string("the cookie's Domain is empty"));
            c.domain = lower(d);
        } else if (key == "max-age") {
            std::int64_t seconds = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec != std::errc() || end != value.data() + value.size())
                return std::unexpected(std::string("the cookie's Max-Age is not a number"));
            seconds = std::clamp<std::int64_t>(seconds, -1, std::numeric_limits<std::int32_t>::max());
            c.expires = now + seconds;
        } else if (key == "samesite") {
            const auto v = lower(value);
            if (v == "lax")
                c.same_site = "Lax";
            else if (v == "strict")
                c.same_site = "Strict";
            else if (v == "none")
                c.same_site = "None";
            else
                return std::unexpected(std::string("the cookie's SameSite is not Lax, Strict or None"));
        } else if (key == "httponly") {
            c.http_only = true;
        } else if (key == "secure") {
            c.secure = true;
        }
        // Other attributes (Expires, Priority, ...) are not used by the application's cookies.
    }
    if (c.name.starts_with("__Secure-") && !c.secure)
        return std::unexpected(std::string("a __Secure- cookie must be Secure"));
    if (c.same_site == "None" && !c.secure) return std::unexpected(std::string("SameSite=None needs Secure"));
    return c;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = std::min(header.find(';'), header.size());
        auto item = trim(header.substr(0, end));
        header.remove_prefix(std::min(end + 1, header.size()));
        if (item.starts_with(name) && item.substr(name.size()).starts_with('='))
            return std::string(item.substr(name.size() + 1));
    }
    return std::nullopt;
}

bool cookie_matches(const WebCookie& cookie, std::string_view url, std::int64_t now) {
    const auto a = split(url);
    if (!a || a->host.empty()) return false;
    if (cookie.expires && *cookie.expires <= now) return false;
    if (cookie.secure && a->scheme != "https") return false;
    const bool host_ok =
        a->host == cookie.domain || (a->host.size() > cookie.domain.size() && a->host.ends_with(cookie.domain) &&
                                     a->host[a->host.size() - cookie.domain.size() - 1] == '.');
    if (!host_ok) return false;
    if (!a->path.starts_with(cookie.path)) return false;
    return a->path.size() == cookie.path.size() || cookie.path.ends_with('/') || a->path[cookie.path.size()] == '/';
}

}  // namespace velto::platform
