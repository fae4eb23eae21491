/*
 * Builds the address and the cookie that open the web application already signed in, and decides
 * which addresses the web window may go to. A binding ties the two together: new_binding draws a
 * random value, binding_digest hashes it, and bind_cookie puts the value in a cookie limited to
 * the path that handover_url opens. On the navigation side, may_navigate combines the page tests
 * below it, which compare origins first and then paths. Sign-in pages are matched mostly on the
 * decoded path, so that an escaped spelling of a page counts as that page.
 */
#include "core/auth/web_handover.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>

#include "core/auth/client.h"
#include "core/base/encoding.h"
#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/crash/known_secrets.h"

namespace velto::core::auth {
namespace {

std::string trimmed_path(boost::urls::url_view base) {
    // Without its trailing slashes a base path can be joined to a path that starts with "/":
    // "/app/" gives "/app", and "/" gives the empty text, so no double slash appears.
    std::string p(base.encoded_path());
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

// Opaque origins ("null") equal no origin, themselves included.
bool same_origin(boost::urls::url_view a, boost::urls::url_view b) {
    const auto oa = origin_text(a);
    return oa != "null" && oa == origin_text(b);
}

bool is_root_sign_in(std::string_view path) { return path == "/sign-in" || path == "/sign-in/"; }

// The character after the page must be "/", so "/sign-in/callback/x" is below "/sign-in/callback"
// while "/sign-in/callbacks" is not.
bool is_or_below(std::string_view path, std::string_view page) {
    return path == page || (path.starts_with(page) && path.size() > page.size() && path[page.size()] == '/');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

boost::urls::url handover_url(boost::urls::url_view web_base, std::string_view code) {
    // The code is registered before it is copied into the address, so that the crash module knows
    // it from the start.
    core::crash::remember_secret(code);
    boost::urls::url u(web_base);
    u.set_encoded_path(trimmed_path(web_base) + "/sign-in/app-handover");
    u.remove_fragment();
    // Replaces any query the web base had, so the code is the only parameter.
    u.set_encoded_query("code=" + core::base::form_encode(code));
    return u;
}

std::optional<Binding> new_binding(platform::RandomSource& random) {
    std::array<std::byte, 32> bytes{};
    if (!random.fill(bytes)) return std::nullopt;
    // The digest is taken over the base64url text, not over the 32 raw bytes, so a check must hash
    // the cookie's value as it stands.
    return binding_digest(
        core::base::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  core::base::Base64Alphabet::Url, core::base::Base64Padding::Without));
}

Binding binding_digest(std::string value) {
    core::crash::remember_secret(value);
    // Must come before the return, which moves the value away.
    auto digest = core::base::sha256_hex(value);
    return Binding{std::move(value), std::move(digest)};
}

std::optional<std::string> bind_cookie(boost::urls::url_view web_base, std::string_view value) {
    if (!web_base.has_authority() || web_base.encoded_host().empty()) return std::nullopt;
    const bool secure = core::base::ascii_lower(web_base.scheme()) == "https";
    return fmt::format("{}={}; Path={}/sign-in/app-handover; Max-Age={}; SameSite=Lax; HttpOnly; Domain={}{}",
                       secure ? "__Secure-velto_app_bind" : "velto_app_bind", value, trimmed_path(web_base),
                       kBindCookieSeconds, normalize_host(web_base.encoded_host()), secure ? "; Secure" : "");
}

CookieDomain cookie_domain_matches(std::string_view host_a, std::string_view host_b) {
    const std::string a = normalize_host(host_a);
    const std::string b = normalize_host(host_b);
    if (a.empty() || b.empty()) return {};
    if (a == b) return {CookieDomainKind::SameHost, {}};
    if (is_ip_literal(a) || is_ip_literal(b)) return {};
    std::string_view ra = a, rb = b;
    std::string shared;
    std::size_t labels = 0;
    // Compares labels from the right until they differ or one host runs out. app.example.com and
    // api.example.com match on "com" and "example", then differ, which gives "example.com".
    while (true) {
        const auto pa = ra.rfind('.'), pb = rb.rfind('.');
        const auto la = pa == std::string_view::npos ? ra : ra.substr(pa + 1);
        const auto lb = pb == std::string_view::npos ? rb : rb.substr(pb + 1);
        if (la != lb) break;
        shared = labels == 0 ? std::string(la) : std::string(la) + "." + shared;
        ++labels;
        if (pa == std::string_view::npos || pb == std::string_view::npos) break;
        ra = ra.substr(0, pa);
        rb = rb.substr(0, pb);
    }
    // One common label, such as the "com" of a.com and b.com, is too wide to share a cookie on.
    if (labels < 2) return {};
    return {CookieDomainKind::Shared, shared};
}

bool may_navigate(std::optional<boost::urls::url_view> current, boost::urls::url_view target,
                  boost::urls::url_view web_base) {
    // The order of the tests matters: a blocked target is refused before any rule below can allow
    // it, and the hand-over and "about" addresses are allowed before the current page is looked
    // at, so that the window can still leave a blocked page by them.
    if (is_blocked_sign_in_page(target, web_base)) return false;
    if (same_origin(target, web_base) && target.encoded_path() == trimmed_path(web_base) + "/sign-in/app-handover")
        return true;
    if (core::base::ascii_lower(target.scheme()) == "about") return true;
    if (current && is_blocked_sign_in_page(*current, web_base)) return false;
    if (!same_origin(target, web_base)) return true;
    const std::string path = decoded_path(target);
    // A root sign-in page that gets this far carries the re-authentication reason, since the
    // others were refused at the top.
    if (!path.starts_with("/sign-in/") || is_root_sign_in(path)) return true;
    for (std::string_view page : {"/sign-in/reauth", "/sign-in/sign-out", "/sign-in/callback", "/sign-in/sso-callback"})
        if (is_or_below(path, page)) return true;
    // Other pages under /sign-in/ open only as the next step of a flow already outside, such as a
    // return from an identity provider, or from the re-authentication page. Without a current
    // address they are refused.
    return current && came_from_outside(web_base, *current);
}

bool is_blocked_sign_in_page(boost::urls::url_view address, boost::urls::url_view web_base) {
    if (!same_origin(address, web_base)) return false;
    const std::string path = decoded_path(address);
    if (is_root_sign_in(path)) return !is_reauth_page(address, web_base);
    return is_or_below(path, "/sign-in/switch-account");
}

bool is_reauth_page(boost::urls::url_view address, boost::urls::url_view web_base) {
    if (!same_origin(address, web_base) || !is_root_sign_in(decoded_path(address))) return false;
    int reasons = 0;
    bool reauth = false;
    for (auto param : core::base::query_params(address)) {
        if (param.key != "reason") continue;
        ++reasons;
        reauth = param.has_value && param.value == "reauth";
    }
    // Exactly one reason must be given: "reason=reauth&reason=x" does not count, so such a page
    // stays blocked.
    return reasons == 1 && reauth;
}

bool is_handover_failed_page(boost::urls::url_view address, boost::urls::url_view web_base) {
    if (!same_origin(address, web_base) || !is_root_sign_in(address.encoded_path())) return false;
    for (auto param : core::base::query_params(address))
        if (param.key == "reason" && param.has_value && param.value == "session_handoff_failed") return true;
    return false;
}

bool came_from_outside(boost::urls::url_view web_base, boost::urls::url_view current) {
    // An "about" page has another origin too but is no sign of a flow under way, so it does not
    // count as outside.
    if (!same_origin(current, web_base) && core::base::ascii_lower(current.scheme()) != "about") return true;
    return is_reauth_page(current, web_base);
}

bool is_establish_address(boost::urls::url_view address, boost::urls::url_view api_base) {
    return same_origin(address, api_base) &&
           address.encoded_path() == trimmed_path(api_base) + "/v1/auth/web-session/establish";
}

std::string normalize_host(std::string_view host) {
    std::string h = core::base::ascii_lower(host);
    while (!h.empty() && h.back() == '.') h.pop_back();
    return h;
}

bool is_ip_literal(std::string_view host) {
    if (host.starts_with("[")) return true;
    if (host.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::string decoded_path(boost::urls::url_view address) {
    const std::string_view raw = address.encoded_path();
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Each escape is decoded once and its result is not read again: "%2D" becomes "-", while
        // "%252D" becomes "%2D". A "%" without two hex digits after it is kept as it is.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(raw[i]);
    }
    return core::base::lossy_utf8(bytes);
}

}  // namespace velto::core::auth
