/*
 * Checks the reading of Set-Cookie lines and the decision whether a cookie goes with a request.
 * Time is passed in as kNow, so expiry is exact: Max-Age=90 becomes kNow + 90.
 */
#include <gtest/gtest.h>

#include "platform/app_shell.h"

namespace velto::platform {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

TEST(WebCookie, ReadsTheBindingCookiesOfBothSchemes) {
    // The Domain attribute wins over the host passed as second argument.
    const auto plain = parse_set_cookie(
        "velto_app_bind=abc; Path=/sign-in/app-handover; Max-Age=90; SameSite=Lax; HttpOnly; Domain=127.0.0.1",
        "ignored", kNow);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, (WebCookie{"velto_app_bind", "abc", "127.0.0.1", "/sign-in/app-handover", true, false, "Lax",
                                 kNow + 90}));
    // The leading dot and the capitals of the domain are normalised away; the __Secure- prefix is
    // accepted because Secure is present.
    const auto secure = parse_set_cookie(
        "__Secure-velto_app_bind=v; Path=/app/sign-in/app-handover; Max-Age=90; SameSite=Lax; HttpOnly; "
        "Domain=.App.Example.com; Secure",
        "app.example.com", kNow);
    ASSERT_TRUE(secure) << secure.error();
    EXPECT_TRUE(secure->secure);
    EXPECT_EQ(secure->domain, "app.example.com");
    // Without a Domain the cookie belongs to the host it came from, for the session.
    const auto host_only = parse_set_cookie("a=1", "Web.Example.com", kNow);
    ASSERT_TRUE(host_only);
    EXPECT_EQ(host_only->domain, "web.example.com");
    EXPECT_FALSE(host_only->expires);
}

TEST(WebCookie, RefusesWhatDoesNotRead) {
    // One broken rule per text, among them a __Secure- name or SameSite=None without Secure, and a
    // line break that would smuggle in a second header.
    for (const char* text : {"no-pair", "=value", "a=1; Path=relative", "a=1; Max-Age=ninety", "a=1; SameSite=Maybe",
                             "__Secure-a=1; Path=/", "a=1; SameSite=None", "a=1\r\nSet-Cookie: b=2", "a=1; Domain="})
        EXPECT_FALSE(parse_set_cookie(text, "h.example", kNow)) << text;
}

TEST(WebCookie, GoesOnlyWhereItsDomainPathSchemeAndLifeAllow) {
    // Subdomains and other ports match, but badexample.com and app-handoverx fail because a match
    // must end at a dot or a slash. The cookie is already dead in the second kNow + 90 itself.
    const WebCookie c{"n", "v", "example.com", "/sign-in/app-handover", true, true, "Lax", kNow + 90};
    struct Case {
        const char* url;
        std::int64_t now;
        bool sent;
    } cases[] = {
        {"https://example.com/sign-in/app-handover?code=1", kNow, true},
        {"https://app.example.com/sign-in/app-handover/x", kNow, true},
        {"https://EXAMPLE.com:8443/sign-in/app-handover", kNow, true},
        {"http://example.com/sign-in/app-handover", kNow, false},  // Secure
        {"https://example.com/sign-in/app-handoverx", kNow, false},
        {"https://example.com/notes", kNow, false},
        {"https://badexample.com/sign-in/app-handover", kNow, false},
        {"https://example.com/sign-in/app-handover", kNow + 90, false},  // expired
        {"about:blank", kNow, false},
    };
    for (const auto& k : cases) EXPECT_EQ(cookie_matches(c, k.url, k.now), k.sent) << k.url;
}

}  // namespace
}  // namespace velto::platform
