/*
 * Tests the passing of an app session to the web view and the rules for where that view may go.
 * new_binding makes a random value and its digest, bind_cookie puts the value into a cookie
 * limited to the handover page, and handover_url builds the address that carries the code.
 * may_navigate decides from the current address, the target and the web base, and the page tests
 * recognise particular addresses by origin, path and query.
 */
#include "core/auth/web_handover.h"

#include <gtest/gtest.h>

#include "tests/support/url_literal.h"

#include "tests/support/fixed_random.h"

namespace velto::core::auth::web_handover_test {
namespace {

const auto u = test::url_of;

TEST(WebHandover, AddressBindingAndCookie) {
    // The base's query and fragment are dropped and its trailing slash does not double. The code
    // is form-encoded: "a b&c" becomes "a+b%26c", so the ampersand cannot start a second
    // parameter.
    const auto url = handover_url(u("https://web.example.com/app/?q=1#f"), "a b&c");
    EXPECT_EQ(url.buffer(), "https://web.example.com/app/sign-in/app-handover?code=a+b%26c");

    test::FixedRandom random;
    const auto binding = new_binding(random);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->value, "oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr8");
    // SHA-256 gives 32 bytes, written as 64 lower-case hex digits; the "abc" line checks that it
    // is the text of the value that gets hashed.
    EXPECT_EQ(binding->digest.size(), 64u);
    EXPECT_EQ(binding_digest("abc").digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    random.fail = true;
    EXPECT_EQ(new_binding(random), std::nullopt);

    EXPECT_EQ(bind_cookie(u("http://localhost:3000"), "V"),
              "velto_app_bind=V; Path=/sign-in/app-handover; Max-Age=90; SameSite=Lax; HttpOnly; Domain=localhost");
    // Over https the name gains the __Secure- prefix and the cookie the Secure attribute; browsers
    // reject the prefix without the attribute, so they have to change together. The host is
    // lowercased and loses its final dot, and the path starts with the base's "/app".
    EXPECT_EQ(bind_cookie(u("https://Web.Example.com./app/"), "V"),
              "__Secure-velto_app_bind=V; Path=/app/sign-in/app-handover; Max-Age=90; SameSite=Lax; HttpOnly; "
              "Domain=web.example.com; Secure");
    EXPECT_EQ(bind_cookie(u("file:///x"), "V"), std::nullopt);
}

TEST(WebHandover, CookieDomains) {
    using K = CookieDomainKind;
    struct Case {
        const char* a;
        const char* b;
        CookieDomain answer;
    };
    // Names are compared without case or final dot. Different hosts share their longest common
    // ending: a.b.example.com and c.b.example.com give b.example.com, not just example.com. Equal
    // address literals count as the same host, and an empty name matches nothing.
    const Case cases[] = {
        {"App.Example.com.", "app.example.com", {K::SameHost, ""}},
        {"web.example.com", "api.example.com", {K::Shared, "example.com"}},
        {"example.com", "example.org", {}},
        {"127.0.0.1", "127.0.0.2", {}},
        {"[::1]", "[::1]", {K::SameHost, ""}},
        {"", "example.com", {}},
        {"a.b.example.com", "c.b.example.com", {K::Shared, "b.example.com"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cookie_domain_matches(c.a, c.b), c.answer) << c.a << " " << c.b;
    EXPECT_TRUE(is_ip_literal("10.0.0.1"));
    EXPECT_FALSE(is_ip_literal("10..1"));
}

TEST(WebHandover, NavigationRule) {
    const auto base = u("https://web.example.com/");
    const char* kIdp = "https://idp.example.org/login";
    struct Case {
        const char* current;  // nullptr: no current address
        const char* target;
        bool allowed;
    };
    // Plain sign-in is refused from a notes page but passes with exactly one reason=reauth;
    // repeating the parameter refuses it again. The verify page opens from a sign-in page or
    // another site, but not from notes, a blank page or no page. Callback addresses open from
    // notes as well. "/sign-inside" shows that the prefix ends at a segment border. Leaving for
    // another site is allowed from notes and refused from the sign-in page.
    const Case cases[] = {
        {"https://web.example.com/notes", "https://web.example.com/sign-in", false},
        {"https://web.example.com/notes", "https://web.example.com/sign-in?reason=reauth", true},
        {"https://web.example.com/notes", "https://web.example.com/sign-in?reason=reauth&reason=reauth", false},
        {"https://web.example.com/notes", "https://web.example.com/sign-in/switch-account/x", false},
        {"https://web.example.com/sign-in", "https://web.example.com/sign-in/app-handover?code=1", true},
        {kIdp, "https://web.example.com/sign-in/verify", true},
        {"https://web.example.com/sign-in?reason=reauth", "https://web.example.com/sign-in/verify", true},
        {"https://web.example.com/notes", "https://web.example.com/sign-in/verify", false},
        {"about:blank", "https://web.example.com/sign-in/verify", false},
        {nullptr, "https://web.example.com/sign-in/verify", false},
        {"https://web.example.com/notes", "https://web.example.com/sign-in/callback/x", true},
        {"https://web.example.com/notes", "https://web.example.com/sign-in%2Fcallback", true},
        {"https://web.example.com/notes", "https://web.example.com/sign-inside", true},
        {"https://web.example.com/sign-in", kIdp, false},
        {"https://web.example.com/sign-in", "about:blank", true},
        {"https://web.example.com/notes", kIdp, true},
    };
    for (const auto& c : cases) {
        // Owns the text that view refers to, so it is declared first and lives until the end of
        // the loop pass.
        std::optional<boost::urls::url> current;
        if (c.current) current = u(c.current);
        std::optional<boost::urls::url_view> view;
        if (current) view = *current;
        EXPECT_EQ(may_navigate(view, u(c.target), base), c.allowed)
            << (c.current ? c.current : "(none)") << " -> " << c.target;
    }
}

TEST(WebHandover, PageTests) {
    const auto base = u("https://web.example.com/");
    // The reason may be any of several values with that name; here the second one matches. An
    // escaped slash after "sign-in" makes it a different page.
    EXPECT_TRUE(
        is_handover_failed_page(u("https://web.example.com/sign-in?reason=x&reason=session_handoff_failed"), base));
    EXPECT_FALSE(is_handover_failed_page(u("https://web.example.com/sign-in%2F?reason=session_handoff_failed"), base));
    const auto api_base = u("https://api.example.com/base/");
    // An explicit 443 equals the default port, but the base's "/base" must be part of the path, as
    // the refused address below shows.
    EXPECT_TRUE(
        is_establish_address(u("https://api.example.com:443/base/v1/auth/web-session/establish?x=1"), api_base));
    EXPECT_FALSE(is_establish_address(u("https://api.example.com/v1/auth/web-session/establish"), api_base));
    // %2F turns into a real slash and %20 into a space, while the lone %C3 is not valid UTF-8 and
    // becomes the replacement character, bytes EF BF BD.
    EXPECT_EQ(decoded_path(u("https://w.test/a%2Fb%C3%20")), "/a/b\xEF\xBF\xBD ");
}

}  // namespace
}  // namespace velto::core::auth::web_handover_test
