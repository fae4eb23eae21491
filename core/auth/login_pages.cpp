/*
 * Keeps a list of known sign-in hosts and answers from it whether an address may be shown. judge
 * is the step for a navigation: depending on where it starts, it first learns a host or drops the
 * learned ones, then lets allows decide about the target. A host learned in that step therefore
 * already counts for the same answer. allows changes nothing, and expired entries stay in the list
 * until the next add, so each reader checks live itself.
 */
#include "core/auth/login_pages.h"

#include <algorithm>

#include "core/auth/callback.h"
#include "core/base/unicode.h"

namespace velto::core::auth {
namespace {

// Microsoft's identity service: its personal-account and work-and-school sign-in hosts and the
// two hosts that serve those pages' assets. Its pages hop between them without an address of
// their own in the attempt, so they are allowed while any sign-in page is.
constexpr std::string_view kMicrosoftHosts[] = {"login.live.com", "login.microsoftonline.com", "aadcdn.msftauth.net",
                                                "aadcdn.msauth.net"};

std::uint16_t port_or_443(boost::urls::url_view u) {
    if (!u.has_port() || u.port().empty()) return 443;
    return u.port_number();
}

}  // namespace

// The limit is exclusive: an entry 599 s old is live, one exactly 600 s old is not. One stamped
// later than now counts as live.
bool LoginPages::live(const LoginPage& page, core::base::Clock::steady_time now) {
    return page.added > now || now - page.added < kLoginPageLife;
}

void LoginPages::add(std::string host, std::uint16_t port, LoginPageKind kind, core::base::Clock::steady_time now) {
    // Adding a known host and port again replaces the entry, so it gets a new time, the new kind
    // and a place at the back. The comparison is exact, so the host must arrive in lower case.
    std::erase_if(entries_, [&](const LoginPage& p) { return !live(p, now) || (p.host == host && p.port == port); });
    // Appending keeps the oldest entry in front, which is the one dropped when eight live ones
    // remain.
    if (entries_.size() >= kMaxLoginPages) entries_.erase(entries_.begin());
    entries_.push_back({std::move(host), port, now, kind});
}

bool LoginPages::allows(boost::urls::url_view address, core::base::Clock::steady_time now) const {
    if (core::base::ascii_lower(address.scheme()) != "https" || !address.has_authority() ||
        address.encoded_host().empty())
        return false;
    const std::string_view host = address.encoded_host();
    const std::uint16_t port = port_or_443(address);
    bool any_live = false;
    for (const auto& p : entries_) {
        if (!live(p, now)) continue;
        any_live = true;
        if (p.port == port && core::base::equals_ignore_ascii_case(p.host, host)) return true;
    }
    // A port equal to the scheme's default counts as none, as a URL parser drops it.
    if (!any_live || port != 443) return false;
    return std::any_of(std::begin(kMicrosoftHosts), std::end(kMicrosoftHosts),
                       [&](std::string_view h) { return core::base::equals_ignore_ascii_case(h, host); });
}

void LoginPages::learn_provider(boost::urls::url_view target, const std::vector<std::string>& service_hosts,
                                core::base::Clock::steady_time now) {
    // One live provider blocks learning another until it expires or is forgotten.
    const bool have_provider = std::any_of(entries_.begin(), entries_.end(), [&](const LoginPage& p) {
        return p.kind == LoginPageKind::ProviderHost && live(p, now);
    });
    if (have_provider || !returns_to_service(target, service_hosts)) return;
    if (auto hp = https_host(target)) add(std::move(hp->first), hp->second, LoginPageKind::ProviderHost, now);
}

bool LoginPages::judge(boost::urls::url_view target, NavigationKind kind, std::optional<boost::urls::url_view> current,
                       const std::vector<std::string>& service_hosts, core::base::Clock::steady_time now) {
    switch (kind) {
        case NavigationKind::FromSignInPage: learn_provider(target, service_hosts, now); break;
        // Learned hosts go before the target is judged, so they can't vouch for it.
        case NavigationKind::SameOrigin: keep_attempt_hosts(); break;
        case NavigationKind::CrossOrigin: {
            if (!current) break;
            const std::string_view current_host = current->encoded_host();
            const bool on_service = !current_host.empty() &&
                                    std::any_of(service_hosts.begin(), service_hosts.end(), [&](const std::string& h) {
                                        return core::base::equals_ignore_ascii_case(h, current_host);
                                    });
            if (on_service) {
                learn_provider(target, service_hosts, now);
            } else if (core::base::ascii_lower(current->scheme()) == "https") {
                const std::uint16_t current_port = port_or_443(*current);
                // Followed hosts are left out, which limits learning to one hop: a provider page
                // at A can add B, but a page at B can't add C.
                const bool from_known = std::any_of(entries_.begin(), entries_.end(), [&](const LoginPage& p) {
                    return live(p, now) && p.kind != LoginPageKind::FollowedHost && p.port == current_port &&
                           core::base::equals_ignore_ascii_case(p.host, current_host);
                });
                // A target that is already allowed isn't added again; doing so would renew its
                // life and turn an attempt or provider entry into a followed one.
                if (from_known && !allows(target, now))
                    if (auto hp = https_host(target))
                        add(std::move(hp->first), hp->second, LoginPageKind::FollowedHost, now);
            }
            break;
        }
        case NavigationKind::NoCurrentPage: break;
    }
    return allows(target, now);
}

void LoginPages::keep_attempt_hosts() {
    std::erase_if(entries_, [](const LoginPage& p) { return p.kind != LoginPageKind::AttemptHost; });
}

}  // namespace velto::core::auth
