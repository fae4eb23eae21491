/*
 * Covers the start of a sign-in, from asking the server what it offers to holding an address to
 * open. parse_mode and parse_connection read untrusted JSON leniently, dropping or defaulting what
 * does not fit. sso_callback_uri then picks the return address, and start_sign_in sends the begin
 * request in one of two forms: for OIDC the server supplies the state, for SAML the client makes
 * its own state and a PKCE pair. The fixture tests check the request bodies and paths as well as
 * the results, because the server relies on both.
 */
#include "core/auth/start.h"

#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/fixed_random.h"

namespace velto::core::auth::start_test {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kReturn = "https://app.example.com/app-link/return/desktop";

// Builds a complete OIDC mode answer. The extras are written after the defaults, so a test can add
// a field or replace one: {"issuer", 5} overwrites the issuer address with a number.
Json mode_answer(const char* sign_in, const char* connection, Json extra = Json::object()) {
    Json oidc = {
        {"signIn", sign_in}, {"defaultConnectionId", connection}, {"issuer", "https://Id.Example.com:8443/realm"}};
    for (auto& [k, v] : extra.items()) oidc[k] = v;
    return {{"authProvider", "oidc"}, {"oidc", oidc}};
}

TEST(SignInMode, Kinds) {
    auto open = parse_mode(
        mode_answer("open", "c1", {{"idpHints", {"google", 7, "microsoft"}}, {"desktopReturnUri", kReturn}}));
    // The hint 7 is not a string and is skipped; the other two keep their order.
    EXPECT_EQ(open.kind, (SignInKind{SignInKindTag::Open, "c1", {"google", "microsoft"}}));
    EXPECT_EQ(open.desktop_return_uri, kReturn);
    // The host form is lowercased and has no port, while the origin form keeps the non-default
    // 8443.
    EXPECT_EQ(open.issuer_host, "id.example.com");
    EXPECT_EQ(open.issuer_origin, "https://id.example.com:8443");

    // "open" needs a default connection to start with; an empty id turns the whole offer into
    // NotOffered.
    EXPECT_EQ(parse_mode(mode_answer("open", "")).kind.tag, SignInKindTag::NotOffered);
    EXPECT_EQ(parse_mode(mode_answer("single", "c1")).kind, (SignInKind{SignInKindTag::Single, "c1", {}}));
    Json email_first = mode_answer("email-first", "");
    // Email-first finds its connection later through discovery, so the missing default id does no
    // harm here.
    email_first["oidc"].erase("defaultConnectionId");
    EXPECT_EQ(parse_mode(email_first).kind.tag, SignInKindTag::EmailFirst);
    Json capitals = mode_answer("single", "c1");
    // The provider name is compared exactly, so "OIDC" in capitals is not recognised.
    capitals["authProvider"] = "OIDC";
    EXPECT_EQ(parse_mode(capitals).kind.tag, SignInKindTag::NotOffered);
    // Valid JSON that is not an object gives the default mode instead of an error.
    EXPECT_EQ(parse_mode(Json("text")), SignInMode{});
    // The address itself is valid, but it is dropped because the mode is "single" and not "open".
    EXPECT_EQ(parse_mode(mode_answer("single", "c1", {{"desktopReturnUri", kReturn}})).desktop_return_uri,
              std::nullopt);
    Json no_issuer = mode_answer("single", "c1", {{"issuer", 5}});
    EXPECT_EQ(parse_mode(no_issuer).issuer_host, std::nullopt);
}

TEST(SignInMode, DesktopReturnAddressMustBeExact) {
    EXPECT_TRUE(is_desktop_return_uri(kReturn));
    // Each entry is one small step away from the accepted form: default port spelled out, query,
    // trailing slash, capitals in host or scheme, plain http, user name, fragment, numeric host,
    // leading space. Several would be equal after URL normalisation, so the check has to look at
    // the text as sent and not only at the parsed address.
    for (const char* bad :
         {"https://app.example.com:443/app-link/return/desktop", "https://app.example.com/app-link/return/desktop?x=1",
          "https://app.example.com/app-link/return/desktop/", "https://App.example.com/app-link/return/desktop",
          "HTTPS://app.example.com/app-link/return/desktop", "http://app.example.com/app-link/return/desktop",
          "https://u@app.example.com/app-link/return/desktop", "https://app.example.com/app-link/return/desktop#f",
          "https://0x7f.1/app-link/return/desktop", " https://app.example.com/app-link/return/desktop"})
        EXPECT_FALSE(is_desktop_return_uri(bad)) << bad;
}

TEST(SignInMode, CallbackAddress) {
    auto open = parse_mode(mode_answer("open", "c1", {{"desktopReturnUri", kReturn}}));
    // The server's return address serves only its default connection, here c1. Any other id gets
    // the app's own scheme with the id as the last path segment.
    EXPECT_EQ(sso_callback_uri(open, "c1"), kReturn);
    EXPECT_EQ(sso_callback_uri(open, kId), std::string("com.velto.dictation://signin/sso-callback/") + kId);
    // An id from the server never adds a path, query or fragment to the return address.
    EXPECT_EQ(sso_callback_uri(SignInMode{}, "a/b?c#d"), "com.velto.dictation://signin/sso-callback/a%2Fb%3Fc%23d");
}

TEST(Discovery, ConnectionReading) {
    const Json upper = {{"connectionId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                        {"mode", "sso"},
                        {"protocol", "saml"},
                        {"enforced", true}};
    // The id is returned in the spelling the server used; upper-case hex digits are accepted but
    // not lowercased.
    EXPECT_EQ(parse_connection(upper), (SsoConnection{"0F8FAD5B-D9CB-469F-A165-70867728950E", Protocol::Saml, true}));
    // Two defaults at once: "LDAP" in capitals is not a known protocol and becomes Oidc, and
    // "sso-or-local" leaves a choice, so enforced is false although the field says true.
    EXPECT_EQ(
        parse_connection({{"connectionId", kId}, {"mode", "sso-or-local"}, {"protocol", "LDAP"}, {"enforced", true}}),
        (SsoConnection{kId, Protocol::Oidc, false}));
    // Only a JSON true counts as enforced; the string "yes" reads as false.
    EXPECT_EQ(parse_connection({{"connectionId", kId}, {"mode", "sso"}, {"protocol", "ldap"}, {"enforced", "yes"}}),
              (SsoConnection{kId, Protocol::Ldap, false}));
    // The id must have the bare UUID shape, so braces around it mean no connection, and so does
    // the mode "local".
    EXPECT_EQ(parse_connection({{"connectionId", std::string("{") + kId + "}"}, {"mode", "sso"}}), std::nullopt);
    EXPECT_EQ(parse_connection({{"connectionId", kId}, {"mode", "local"}}), std::nullopt);
}

TEST(Discovery, EmailShape) {
    // Blanks and tabs around the address are ignored. What remains needs exactly one "@" with text
    // on both sides.
    EXPECT_TRUE(looks_like_email("  ann@example.com \t"));
    for (const char* bad : {"@example.com", "ann@", "a@b@c", "ann", ""}) EXPECT_FALSE(looks_like_email(bad)) << bad;
}

class StartTest : public ::testing::Test {
protected:
    FakeHttpService service;
    AuthClient client = AuthClient::make(service.base_url());
    // Stands in for the system's random source, so the desktop flow can be run with known bytes.
    test::FixedRandom random;
};

TEST_F(StartTest, ModeAndDiscoveryCalls) {
    service.on("GET", "/v1/auth/mode", ScriptedResponse::json(200, mode_answer("single", "c1").dump()));
    auto mode = fetch_mode(client);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->kind.tag, SignInKindTag::Single);

    service.on("POST", "/v1/auth/discover",
               ScriptedResponse::json(200, Json{{"connectionId", kId}, {"mode", "sso"}}.dump()));
    // The result has two layers: the outer one tells whether the call worked, the inner one
    // whether a connection exists. The spaces around the address must be gone from the body that
    // is sent.
    auto found = discover(client, "  ann@example.com ");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->connection_id, kId);
    EXPECT_EQ(Json::parse(service.requests_to("POST", "/v1/auth/discover").at(0).body),
              (Json{{"email", "ann@example.com"}}));

    service.on("POST", "/v1/auth/discover", ScriptedResponse::json(200, "{}"));
    // An empty object is a successful call that found nothing, unlike the 503 below, which is an
    // error.
    EXPECT_EQ(discover(client, "ann@example.com").value(), std::nullopt);
    service.on("POST", "/v1/auth/discover", ScriptedResponse::json(503, "{}"));
    EXPECT_EQ(discover(client, "ann@example.com").error(), AuthError::of(AuthError::Kind::Unavailable));
}

TEST_F(StartTest, OidcBegin) {
    const std::string path = std::string("/v1/auth/oidc/") + kId + "/begin";
    service.on("POST", path,
               ScriptedResponse::json(
                   200, R"({"authorizationUrl":"https://id.example.com/auth?x=1","state":"s1","requestState":"r1"})"));
    // The flag on the client copy ends up as "forceReauth": true in the body. The state and
    // request state come from the server's answer and are stored unchanged.
    auto begun = start_sign_in(client.with_flag(ForceReauth::Yes), kId, Protocol::Oidc, "cb://x", std::nullopt);
    ASSERT_TRUE(begun) << begun.error().display();
    EXPECT_EQ(begun->authorization_url.buffer(), "https://id.example.com/auth?x=1");
    EXPECT_EQ(begun->state, "s1");
    EXPECT_EQ(begun->request_state, "r1");
    EXPECT_EQ(begun->protocol, Protocol::Oidc);
    EXPECT_EQ(Json::parse(service.requests().back().body), (Json{{"redirectUri", "cb://x"}, {"forceReauth", true}}));

    // With an identity provider hint the flag is left out even though it is set; the body holds
    // only the hint and the redirect address.
    ASSERT_TRUE(start_sign_in(client.with_flag(ForceReauth::Yes), kId, Protocol::Oidc, "cb://x", "google"));
    EXPECT_EQ(Json::parse(service.requests().back().body), (Json{{"redirectUri", "cb://x"}, {"idpHint", "google"}}));
    // Without flag or hint neither field is sent, not even as false or null.
    ASSERT_TRUE(start_sign_in(client, kId, Protocol::Oidc, "cb://x", std::nullopt));
    EXPECT_EQ(Json::parse(service.requests().back().body), (Json{{"redirectUri", "cb://x"}}));
}

TEST_F(StartTest, OidcBeginAnswersThatCannotBeOpened) {
    const std::string path = std::string("/v1/auth/oidc/") + kId + "/begin";
    const AuthError malformed = AuthError::service_unavailable("malformed begin response");
    struct Case {
        const char* answer;
        bool ok;
    };
    const Case cases[] = {
        {R"({"authorizationUrl":"http://id.example.com/auth","state":"s","requestState":"r"})", false},
        {R"({"authorizationUrl":"javascript:void","state":"s","requestState":"r"})", false},
        {R"({"authorizationUrl":"file:///etc/passwd","state":"s","requestState":"r"})", false},
        {R"({"authorizationUrl":"http://127.0.0.1:5173/auth","state":"s","requestState":"r"})", true},
        {R"({"authorizationUrl":"http://localhost/auth","state":"s","requestState":"r"})", true},
        {R"({"authorizationUrl":"http://127.0.0.1.example.test/auth","state":"s","requestState":"r"})", false},
        {R"({"authorizationUrl":"https://id.example.com/auth","state":"","requestState":"r"})", false},
        {R"({"authorizationUrl":"https://id.example.com/auth","state":"s"})", false},
    };
    for (const auto& c : cases) {
        service.on("POST", path, ScriptedResponse::json(200, c.answer));
        auto begun = start_sign_in(client, kId, Protocol::Oidc, "cb://x", std::nullopt);
        EXPECT_EQ(begun.has_value(), c.ok) << c.answer;
        if (!c.ok) {
            EXPECT_EQ(begun.error(), malformed);
        }
    }
}

TEST_F(StartTest, AConnectionIdNeverRetargetsTheRequest) {
    // The id is escaped into a single path segment: "../../me?x" becomes "..%2F..%2Fme%3Fx", so
    // neither the dots nor the question mark can change the path. The empty answer makes the call
    // fail; what counts is the target that was requested.
    service.on("POST", "/v1/auth/oidc/..%2F..%2Fme%3Fx/begin", ScriptedResponse::json(200, "{}"));
    EXPECT_FALSE(start_sign_in(client, "../../me?x", Protocol::Oidc, "cb://x", std::nullopt));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/v1/auth/oidc/..%2F..%2Fme%3Fx/begin");
    // The second path of the pair, used for the token step, gets the same escaping.
    EXPECT_EQ(desktop_paths(Protocol::Ldap, "a/b")->second, "/v1/auth/ldap/a%2Fb/desktop/token");
}

TEST_F(StartTest, DesktopBeginSendsAnS256Challenge) {
    const std::string path = std::string("/v1/auth/saml/") + kId + "/desktop/begin";
    service.on("POST", path, ScriptedResponse::json(200, R"({"authorizationUrl":"https://idp.example.com/sso"})"));
    // State and verifier are drawn separately and must differ below, so the source may not hand
    // out the same bytes twice.
    random.advance = true;
    auto begun = start_sign_in(client.with_flag(ForceReauth::Yes), kId, Protocol::Saml, "cb://x", "google", random);
    ASSERT_TRUE(begun) << begun.error().display();
    const Json sent = Json::parse(service.requests().back().body);
    // Exactly three fields: neither the hint "google" nor the forced sign-in flag passed above is
    // sent on this path.
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent["codeChallengeMethod"], "S256");
    EXPECT_EQ(sent["state"], begun->state);
    // 43 is the length of 32 bytes in base64 without padding: 256 bits at 6 per character is 42.7,
    // rounded up.
    EXPECT_EQ(begun->state.size(), 43u);
    EXPECT_EQ(begun->verifier.size(), 43u);
    EXPECT_NE(begun->state, begun->verifier);
    // The challenge hashes the verifier's 43 characters as text, not the random bytes behind them.
    // The server repeats this on the verifier it gets later, so hashing anything else would make
    // the exchange fail.
    const auto digest = core::base::sha256(begun->verifier);
    EXPECT_EQ(sent["codeChallenge"],
              core::base::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32),
                                        core::base::Base64Alphabet::Url, core::base::Base64Padding::Without));
    EXPECT_EQ(begun->protocol, Protocol::Saml);
    // The desktop answer holds only an address. The state is the client's own, and there is no
    // request state to keep.
    EXPECT_TRUE(begun->request_state.empty());
}

TEST(Pkce, KnownVerifierGivesTheKnownChallenge) {
    // The worked example of the PKCE standard: these 32 bytes give this verifier and challenge.
    class StandardBytes : public platform::RandomSource {
    public:
        // Expects a span of at most 32 bytes, the size of the table.
        std::expected<void, std::string> fill(std::span<std::byte> out) override {
            static constexpr unsigned char bytes[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                        125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                        191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
            return {};
        }
    } standard;
    auto pkce = make_pkce(standard);
    ASSERT_TRUE(pkce);
    EXPECT_EQ(pkce->verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce->challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    test::FixedRandom broken;
    // A failing source must stop the sign-in with an error instead of yielding a weak verifier.
    // The stored text is then judged as final, so callers do not loop on it.
    broken.fail = true;
    EXPECT_EQ(make_pkce(broken).error(), AuthError::service_unavailable("no secure random source"));
    EXPECT_FALSE(is_retryable(make_pkce(broken).error().text.value()));
}

}  // namespace
}  // namespace velto::core::auth::start_test
