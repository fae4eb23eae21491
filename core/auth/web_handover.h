#pragma once
// What the web window needs to open the web application already signed in, and the rule that
// keeps it off the web application's own sign-in pages (the desktop application owns the
// sign-in) while letting the hand-over, re-authentication, sign-out and single-sign-on pages
// through. Pure functions over addresses and texts: no state, no locks, nothing outside touched
// except the system's random source for a new binding.
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace velto::core::auth {

// The binding between the hand-over code and the web window's cookie.
struct Binding {
    std::string value;   // 43 characters of unpadded base64url from 32 random bytes
    std::string digest;  // lower-case hex SHA-256 of the value, sent as "bindingHash"
    bool operator==(const Binding&) const = default;
};

enum class CookieDomainKind : std::uint8_t { SameHost, Shared, NoShare };

struct CookieDomain {
    CookieDomainKind kind = CookieDomainKind::NoShare;
    std::string domain;  // Shared
    bool operator==(const CookieDomain&) const = default;
};

inline constexpr int kBindCookieSeconds = 90;

// The web base's origin, the path <trimmed base path>/sign-in/app-handover and the query code=<code>.
boost::urls::url handover_url(boost::urls::url_view web_base, std::string_view code);

// None when the system has no random source.
std::optional<Binding> new_binding(platform::RandomSource& random = platform::system_random());
Binding binding_digest(std::string value);

// The Set-Cookie line of the bind cookie; none when the web base has no host.
std::optional<std::string> bind_cookie(boost::urls::url_view web_base, std::string_view value);

// Whether two hosts may share a cookie. No public-suffix check: browsers refuse such cookies.
CookieDomain cookie_domain_matches(std::string_view host_a, std::string_view host_b);

// Whether the web window may go from its current address to the target.
bool may_navigate(std::optional<boost::urls::url_view> current, boost::urls::url_view target,
                  boost::urls::url_view web_base);

bool is_blocked_sign_in_page(boost::urls::url_view address, boost::urls::url_view web_base);
bool is_reauth_page(boost::urls::url_view address, boost::urls::url_view web_base);
bool is_handover_failed_page(boost::urls::url_view address, boost::urls::url_view web_base);
bool came_from_outside(boost::urls::url_view web_base, boost::urls::url_view current);
bool is_establish_address(boost::urls::url_view address, boost::urls::url_view api_base);

// ASCII lower case without trailing dots.
std::string normalize_host(std::string_view host);
// Begins with "[", or is one or more dot-separated labels, each non-empty and all decimal digits.
bool is_ip_literal(std::string_view host);
// "%" with two hex digits becomes that byte; the bytes read as UTF-8, invalid sequences as U+FFFD.
std::string decoded_path(boost::urls::url_view address);

}  // namespace velto::core::auth
