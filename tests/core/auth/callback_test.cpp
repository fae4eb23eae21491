/*
 * Follows a browser sign-in from the returned address to the session token. check_callback accepts
 * or refuses the address and yields the code and state, finish_sign_in trades them at a fake HTTP
 * service, and session_token_from_answer reads the token and registers it for removal from logs.
 * Two further helpers are checked on sign-in page addresses: https_host extracts host and port,
 * and returns_to_service tells whether a page leads back to the service.
 */
#include "core/auth/callback.h"

#include <gtest/gtest.h>

#include "core/crash/known_secrets.h"
#include "core/crash/scrub_text.h"

#include "tests/support/url_literal.h"

#include "tests/support/fake_http_service.h"

namespace velto::core::auth {
namespace {

const auto u = test::url_of;

using test::FakeHttpService;
using test::ScriptedResponse;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kSso = std::string("com.velto.dictation://signin/sso-callback/") + kId;

TEST(Callback, Table) {
    const auto bad = [](const char* t) {
        return std::expected<CallbackParams, AuthError>(std::unexpect, AuthError::bad_callback(t));
    };
    // The state is fixed to the value that every row is checked against, so a row names just the
    // code it expects.
    const auto ok = [](const char* code) {
        return std::expected<CallbackParams, AuthError>(CallbackParams{code, "st"});
    };
    const auto denied = [](const char* t) {
        return std::expected<CallbackParams, AuthError>(std::unexpect, AuthError::denied(t));
    };
    struct Case {
        std::string address;
        // When several things are wrong, the state decides first: an error with a foreign state is
        // reported as another sign-in, and one without a state as missing state. Only with the
        // right state is the provider's error passed on, its description trimmed and left out if
        // empty. An empty code counts as missing.
        std::expected<CallbackParams, AuthError> result;
    };
    // Whitespace around the address and slashes at the end of the path are tolerated, but a
    // further path segment, another scheme or a host in capitals is refused. In the query, %20 and
    // + both decode to a space. Of a repeated parameter the first value counts, so
    // state=other&state=st fails while st before other would pass that check.
    const Case cases[] = {
        {kSso + "///?code=c1&state=st", ok("c1")},
        {" \n" + kSso + "?state=st&code=a%20b+c \t", ok("a b c")},
        {"com.velto.dictation://SIGNIN/sso-callback/" + std::string(kId) + "?code=c&state=st",
         bad("not the sign-in that was started")},
        {kSso + "/more?code=c&state=st", bad("not the sign-in that was started")},
        {"com.other.app://signin/sso-callback/" + std::string(kId) + "?code=c&state=st",
         bad("not the sign-in that was started")},
        {"com.velto.dictation://signin/browser-return?code=c2&state=st", ok("c2")},
        {"com.velto.dictation://signin/browser-return/?code=c2&state=st", ok("c2")},
        {"com.velto.dictation://signin/browser-return?code=c2&state=st#x", bad("not the sign-in that was started")},
        // Only the bare host: no user-info part, no port (not even an empty one).
        {"com.velto.dictation://evil@signin/browser-return?code=c2&state=st", bad("not the sign-in that was started")},
        {"com.velto.dictation://@signin/browser-return?code=c2&state=st", bad("not the sign-in that was started")},
        {"com.velto.dictation://signin:8080/browser-return?code=c2&state=st", bad("not the sign-in that was started")},
        {"com.velto.dictation://signin:/browser-return?code=c2&state=st", bad("not the sign-in that was started")},
        {"com.velto.dictation://signin:443" + kSso.substr(std::string_view("com.velto.dictation://signin").size()) +
             "?code=c&state=st",
         bad("not the sign-in that was started")},
        // An empty query before a fragment: nothing of the fragment is read as a parameter (the
        // library's own reading of the query crashed on these, or took the fragment for it).
        {kSso + "?#c", bad("missing state")},
        {kSso + "?#code=c&state=st", bad("missing state")},
        {kSso + "?#x&state=st&code=c", bad("missing state")},
        {kSso + "?code=c&state=other&state=st", ok("c")},
        {kSso + "?code=c&state=st&state=other", bad("not the sign-in that was started")},
        {kSso + "?state=st&error=access_denied&error_description=%20The+user+said+no%20",
         denied("access_denied: The user said no")},
        {kSso + "?state=st&error=access_denied&error_description=", denied("access_denied")},
        {kSso + "?state=other&error=access_denied", bad("not the sign-in that was started")},
        {kSso + "?error=access_denied", bad("missing state")},
        {kSso + "?state=st&code=", bad("missing code")},
        {kSso + "?state=s&code=c", bad("not the sign-in that was started")},
    };
    for (const auto& c : cases) EXPECT_EQ(check_callback(c.address, kId, "st"), c.result) << c.address;

    EXPECT_EQ(check_callback("com.velto.dictation://signin/browser-return?code=c&state=st", "", "st").error(),
              AuthError::bad_callback("not the sign-in that was started"));
}

TEST(Callback, UnparseableTextNeverRepeatsTheCode) {
    // %zz is no valid percent escape, so parsing fails before the path is compared; the foreign id
    // x would otherwise give the mismatch error.
    auto r = check_callback("com.velto.dictation://signin/sso-callback/x?code=secret%zz", kId, "st");
    // Must stop the test here, because error() may not be read from a result that holds a value.
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text->starts_with("unparseable URL: ")) << r.error().display();
    EXPECT_EQ(r.error().display().find("secret"), std::string::npos);
}

class ExchangeTest : public ::testing::Test {
protected:
    FakeHttpService service;
    // Has to stay below the service, since members are initialised in order of declaration and
    // this one needs the service's address.
    AuthClient client = AuthClient::make(service.base_url());
};

TEST_F(ExchangeTest, OidcAndDesktopExchanges) {
    const std::string oidc = std::string("/v1/auth/oidc/") + kId + "/callback";
    service.on("POST", oidc, ScriptedResponse::json(200, R"({"sessionToken":"tok1"})"));
    // The fourth argument depends on the protocol: for Oidc it is sent as requestState along with
    // the state, for Ldap it becomes codeVerifier and the state stays out of the body.
    EXPECT_EQ(finish_sign_in(client, kId, Protocol::Oidc, "rs", {"code1", "st"}).value(), "tok1");
    // Comparing parsed JSON ignores formatting but still fails on an extra or missing field.
    EXPECT_EQ(Json::parse(service.requests().back().body),
              (Json{{"requestState", "rs"}, {"code", "code1"}, {"state", "st"}}));

    const std::string ldap = std::string("/v1/auth/ldap/") + kId + "/desktop/token";
    service.on("POST", ldap, ScriptedResponse::json(200, R"({"sessionToken":"tok2"})"));
    EXPECT_EQ(finish_sign_in(client, kId, Protocol::Ldap, "verifier", {"code2", "st"}).value(), "tok2");
    EXPECT_EQ(Json::parse(service.requests().back().body), (Json{{"code", "code2"}, {"codeVerifier", "verifier"}}));

    // Replaces the reply for the same route; this error code in a 400 answer has to be told apart
    // as an expired attempt.
    service.on("POST", ldap, ScriptedResponse::json(400, R"({"error":"ldap_desktop_code_invalid"})"));
    EXPECT_EQ(finish_sign_in(client, kId, Protocol::Ldap, "v", {"c", "st"}).error(),
              AuthError::of(AuthError::Kind::AttemptExpired));

    // A connection id is one path segment, whatever it holds: it never walks to another route.
    service.clear_requests();
    (void)finish_sign_in(client, "../me?x", Protocol::Oidc, "rs", {"c", "st"});
    (void)finish_sign_in(client, "../me?x", Protocol::Saml, "v", {"c", "st"});
    const auto sent = service.requests();
    // The indexing below needs both entries. The results of the calls were dropped because what
    // matters is the target sent: / becomes %2F and ? becomes %3F, so the id cannot end the path
    // or add a segment.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/v1/auth/oidc/..%2Fme%3Fx/callback");
    EXPECT_EQ(sent[1].target, "/v1/auth/saml/..%2Fme%3Fx/desktop/token");
}

TEST(Exchange, TokenAnswers) {
    const AuthError malformed = AuthError::service_unavailable("malformed callback response");
    EXPECT_EQ(session_token_from_answer({{"sessionToken", ""}}).error(), malformed);
    // A value of the wrong type, or an answer without the field, gives the same error rather than
    // an exception.
    EXPECT_EQ(session_token_from_answer({{"sessionToken", 5}}).error(), malformed);
    EXPECT_EQ(session_token_from_answer(Json()).error(), malformed);
    EXPECT_EQ(session_token_from_answer({{"sessionToken", "t"}}).value(), "t");
    // A token the service gave is removed from the log wherever it appears.
    const std::string token = "a-session-token-of-the-service-0123456789";
    // Remembered secrets outlive a single call. Clearing them first means the removal below comes
    // from this token, and clearing them afterwards keeps it from affecting later tests in the
    // process.
    core::crash::forget_remembered_secrets();
    // This call is what registers the token; nothing else here hands it to the scrubber.
    ASSERT_EQ(session_token_from_answer({{"sessionToken", token}}).value(), token);
    EXPECT_EQ(core::crash::scrub_text("got " + token).str(), "got [removed]");
    core::crash::forget_remembered_secrets();
}

TEST(SignInPages, HttpsHostAndServiceReturn) {
    const auto host = [](const char* a) { return https_host(u(a)); };
    // The host comes back in lower case, and the port is 443 unless the address names one.
    EXPECT_EQ(host("https://Login.Example.COM/x"), (std::pair<std::string, std::uint16_t>{"login.example.com", 443}));
    EXPECT_EQ(host("https://idp.example.com:8443/"), (std::pair<std::string, std::uint16_t>{"idp.example.com", 8443}));
    // A host without a dot, a numeric address and plain http all give no host.
    EXPECT_EQ(host("https://localhost/"), std::nullopt);
    EXPECT_EQ(host("https://10.0.0.1/"), std::nullopt);
    EXPECT_EQ(host("http://idp.example.com/"), std::nullopt);

    const std::vector<std::string> service{"api.velto.test"};
    const auto returns = [&](const char* a, const std::vector<std::string>& hosts) {
        return returns_to_service(u(a), hosts);
    };
    // The parameter value is percent-decoded before it is parsed, and its host is compared without
    // regard to case, so API.velto.test matches.
    EXPECT_TRUE(returns("https://idp.example.com/saml?RelayState=https%3A%2F%2FAPI.velto.test%2Fcb", service));
    // The parameter name may be in mixed case too, and the return address may use http, although
    // the ftp one below is refused.
    EXPECT_TRUE(returns("https://idp.example.com/x?Redirect_URI=http://api.velto.test/cb", service));
    // The name has to be a known return parameter: next does not count even though its value
    // points at the service.
    EXPECT_FALSE(returns("https://idp.example.com/x?next=https://api.velto.test/cb", service));
    EXPECT_FALSE(returns("https://idp.example.com/x?wreply=https://evil.test/cb", service));
    EXPECT_FALSE(returns("https://idp.example.com/x?wreply=ftp://api.velto.test/cb", service));
    // With no service hosts listed, nothing can match, even an address accepted elsewhere.
    EXPECT_FALSE(returns("https://idp.example.com/x?wreply=https://api.velto.test/cb", {}));
}

}  // namespace
}  // namespace velto::core::auth
