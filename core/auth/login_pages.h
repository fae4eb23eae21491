#pragma once
// The sign-in pages the web window may show while a sign-in is under way: the host of the
// attempt's authorization address, a page that hands the sign-in back to the service, and hosts
// that a known sign-in page led to. At most 8 entries, each live for 600 s. The list lives in the
// session state and every operation runs under that state's lock with a time the caller took.
#include <boost/url/url_view.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/runtime.h"

namespace velto::core::auth {

enum class LoginPageKind : std::uint8_t { AttemptHost, ProviderHost, FollowedHost };

struct LoginPage {
    std::string host;  // lower case
    std::uint16_t port = 443;
    core::base::Clock::steady_time added{};
    LoginPageKind kind = LoginPageKind::AttemptHost;
};

// The caller's view of a navigation in the web window.
enum class NavigationKind : std::uint8_t { FromSignInPage, SameOrigin, CrossOrigin, NoCurrentPage };

inline constexpr std::size_t kMaxLoginPages = 8;
inline constexpr std::chrono::seconds kLoginPageLife{600};

class LoginPages {
public:
    void add(std::string host, std::uint16_t port, LoginPageKind kind, core::base::Clock::steady_time now);
    bool allows(boost::urls::url_view address, core::base::Clock::steady_time now) const;
    // May the web window show the target? Learns provider and followed hosts on the way.
    bool judge(boost::urls::url_view target, NavigationKind kind, std::optional<boost::urls::url_view> current,
               const std::vector<std::string>& service_hosts, core::base::Clock::steady_time now);
    // Forgets every learned host, keeping the attempts' own.
    void keep_attempt_hosts();
    void clear() { entries_.clear(); }
    const std::vector<LoginPage>& entries() const { return entries_; }

private:
    static bool live(const LoginPage& page, core::base::Clock::steady_time now);
    void learn_provider(boost::urls::url_view target, const std::vector<std::string>& service_hosts,
                        core::base::Clock::steady_time now);
    std::vector<LoginPage> entries_;  // oldest first
};

}  // namespace velto::core::auth
