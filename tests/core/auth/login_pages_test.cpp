/*
 * Tests the short-lived list of hosts that a sign-in may visit. add() records a host with its
 * port, kind and time, allows() only asks whether an address fits a live entry, and judge()
 * decides about a navigation and may add or remove entries as it does so. Because judge() changes
 * the list, the order of calls inside a test matters. Time is passed in as an argument, so expiry
 * is tested without waiting.
 */
#include "core/auth/login_pages.h"

#include <gtest/gtest.h>

#include "tests/support/url_literal.h"

namespace velto::core::auth::login_pages_test {
namespace {

const auto u = test::url_of;

using namespace std::chrono_literals;

class LoginPagesTest : public ::testing::Test {
protected:
    // An arbitrary fixed instant, far enough from zero that a test can also step back before it.
    core::base::Clock::steady_time t0{std::chrono::hours(1)};
    LoginPages pages;
    const std::vector<std::string> service{"api.velto.test"};
};

TEST_F(LoginPagesTest, BoundedListMovesARepeatToTheEnd) {
    // Nine additions to a list that holds eight: h0, the oldest, falls out and h1 becomes the
    // front.
    for (int i = 0; i < 9; ++i)
        pages.add("h" + std::to_string(i) + ".test", 443, LoginPageKind::AttemptHost, t0 + std::chrono::seconds(i));
    ASSERT_EQ(pages.entries().size(), 8u);
    EXPECT_EQ(pages.entries().front().host, "h1.test");
    // h1 is already listed, so the size stays 8; the entry moves to the back and its lifetime
    // starts again at 20 s.
    pages.add("h1.test", 443, LoginPageKind::AttemptHost, t0 + 20s);
    EXPECT_EQ(pages.entries().size(), 8u);
    EXPECT_EQ(pages.entries().back().host, "h1.test");
    EXPECT_EQ(pages.entries().back().added, t0 + 20s);
    // Entries live 600 s. h2 to h8 were added at 2 to 8 s and are over by 608 s, h1 lasts until
    // 620 s, so h1 and the new host remain.
    pages.add("late.test", 443, LoginPageKind::AttemptHost, t0 + 610s);
    EXPECT_EQ(pages.entries().size(), 2u);  // only h1 (added at 20 s) was still live
}

TEST_F(LoginPagesTest, AllowsLiveHostsAndMicrosoftOnlyBesideThem) {
    // With an empty list even the Microsoft sign-in host is refused; it is let in below only while
    // another entry is live, and on port 443.
    EXPECT_FALSE(pages.allows(u("https://login.microsoftonline.com/"), t0));
    pages.add("idp.example.com", 443, LoginPageKind::AttemptHost, t0);
    // The limit is exclusive: 599 s after the entry is still live, 600 s is not. Host case is
    // ignored, but scheme and port must match.
    EXPECT_TRUE(pages.allows(u("https://IDP.example.com/login"), t0 + 599s));
    EXPECT_FALSE(pages.allows(u("http://idp.example.com/login"), t0));
    EXPECT_FALSE(pages.allows(u("https://idp.example.com:444/login"), t0));
    EXPECT_TRUE(pages.allows(u("https://login.microsoftonline.com/common"), t0));
    EXPECT_TRUE(pages.allows(u("https://login.live.com:443/"), t0));
    EXPECT_FALSE(pages.allows(u("https://login.live.com:8443/"), t0));
    EXPECT_FALSE(pages.allows(u("https://idp.example.com/login"), t0 + 600s));
    EXPECT_FALSE(pages.allows(u("https://login.microsoftonline.com/"), t0 + 600s));
    // A time before the entry's (the monotonic clock of another thread) still counts as live.
    EXPECT_TRUE(pages.allows(u("https://idp.example.com/"), t0 - 5s));
}

TEST_F(LoginPagesTest, JudgeLearnsAndForgetsHosts) {
    pages.add("idp.example.com", 443, LoginPageKind::AttemptHost, t0);
    // The RelayState parameter holds an address on the service host, and the navigation starts
    // from a page of that host. Accepting it adds the second entry, of kind ProviderHost.
    const auto provider = u("https://sso.corp.example/saml?RelayState=https://api.velto.test/cb");
    const auto service_page = u("https://api.velto.test/sign-in");
    EXPECT_TRUE(pages.judge(provider, NavigationKind::CrossOrigin, service_page, service, t0));
    ASSERT_EQ(pages.entries().size(), 2u);
    EXPECT_EQ(pages.entries().back().kind, LoginPageKind::ProviderHost);
    // One provider at a time while it lives.
    EXPECT_FALSE(pages.judge(u("https://other.corp.example/?wreply=https://api.velto.test/"),
                             NavigationKind::FromSignInPage, service_page, service, t0));

    const auto idp = u("https://idp.example.com/login");
    // Leaving an attempt host for an unknown one is accepted and remembers the target as a
    // FollowedHost.
    EXPECT_TRUE(pages.judge(u("https://mfa.example.net/push"), NavigationKind::CrossOrigin, idp, service, t0));
    EXPECT_EQ(pages.entries().back().kind, LoginPageKind::FollowedHost);
    // A followed host does not lead further.
    const auto followed = u("https://mfa.example.net/push");
    EXPECT_FALSE(pages.judge(u("https://next.example.org/"), NavigationKind::CrossOrigin, followed, service, t0));

    // A move within the attempt host ends the detour: the provider and the followed host are both
    // removed, taking the list from three entries to one.
    EXPECT_TRUE(pages.judge(u("https://idp.example.com/two"), NavigationKind::SameOrigin, idp, service, t0));
    ASSERT_EQ(pages.entries().size(), 1u);
    EXPECT_EQ(pages.entries()[0].kind, LoginPageKind::AttemptHost);
    EXPECT_FALSE(
        pages.judge(u("https://mfa.example.net/push"), NavigationKind::NoCurrentPage, std::nullopt, service, t0));
}

}  // namespace
}  // namespace velto::core::auth::login_pages_test
