/*
 * Pins how server answers become AuthError values and how those errors are worded and judged.
 * error_from_answer picks the kind from status, JSON body and call kind; display() then words the
 * error with its stored text, while log_text() lets through only text shaped like an error code.
 * Retrying is judged in two places, by a free function on a stored text and by a method on the
 * error, and the two do not agree on every status. Most tests are tables, and several stream the
 * row's input so a failure can be traced to its row.
 */
#include "core/auth/error.h"

#include <gtest/gtest.h>

#include "core/auth/client.h"

namespace velto::core::auth::error_test {
namespace {

using K = AuthError::Kind;

TEST(AuthError, DisplayTexts) {
    struct Case {
        AuthError error;
        std::string text;
    };
    // A refused login or an ended session without a stored reason must still read well, hence "(no
    // reason)". For AccountElsewhere the stored address is left out of the text altogether.
    const Case cases[] = {
        {AuthError::rejected("session_expired"), "sign-in was rejected: session_expired"},
        {AuthError::service_unavailable("HTTP 500"), "sign-in service unavailable: HTTP 500"},
        {AuthError::network_blocked(NetworkBlock::ProxyAuth), "the network blocks the server: ProxyAuth"},
        {AuthError::denied("access_denied"), "sign-in was denied: access_denied"},
        {AuthError::bad_callback("missing code"), "bad sign-in callback: missing code"},
        {AuthError::of(K::NoAppSignIn), "this server does not offer sign-in from the app"},
        {AuthError::of(K::LoginRefused), "the login was refused (no reason)"},
        {AuthError::of(K::LoginRefused, "mfa_failed"), "the login was refused (mfa_failed)"},
        {AuthError::of(K::AccountElsewhere, "https://eu.example"), "this account lives on another velto server"},
        {AuthError::of(K::SessionEnded, "password_changed"), "the session was ended (password_changed)"},
        {AuthError::of(K::SessionEnded), "the session was ended (no reason)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(AuthError, LogTextKeepsOnlyErrorCodes) {
    // Text that came from outside may hold free wording, so only the code before the colon
    // survives: "access_denied: The user said..." is logged as "access_denied".
    EXPECT_EQ(AuthError::denied("access_denied: The user said no to everything").log_text(),
              "sign-in was denied (access_denied)");
    // One capital letter is enough to fail the code shape, and the whole text is then replaced by
    // "other".
    EXPECT_EQ(AuthError::rejected("Session_expired").log_text(), "sign-in was rejected (other)");
    // The length limit is inclusive: 64 characters are logged as they are, 65 become "other".
    EXPECT_EQ(AuthError::of(K::LoginRefused, std::string(65, 'a')).log_text(), "the login was refused (other)");
    EXPECT_EQ(AuthError::of(K::LoginRefused, std::string(64, 'a')).log_text(),
              "the login was refused (" + std::string(64, 'a') + ")");
    EXPECT_EQ(AuthError::of(K::LoginRefused).log_text(), "the login was refused (no reason)");
    EXPECT_EQ(AuthError::of(K::SsoRequired).log_text(), "single sign-on is required for this account");
}

TEST(AuthError, RetryJudgementOnKeptTexts) {
    struct Case {
        const char* text;
        bool retry;
    };
    // The number after "HTTP" is parsed leniently, so extra spaces and a leading plus still give
    // 503 and 429. 408, 429 and 503 may be retried, while 404, 600 and a number that cannot be
    // read may not. Of the texts without a status, the malformed answer and the lack of a random
    // source are final, but a refused connection is worth another try.
    const Case cases[] = {
        {"HTTP 408", true},
        {"HTTP 503", true},
        {"HTTP 404", false},
        {"HTTP  503 ", true},
        {"HTTP +429", true},
        {"HTTP abc", false},
        {"HTTP 600", false},
        {"malformed begin response", false},
        {"no secure random source", false},
        {"connection refused", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_retryable(c.text), c.retry) << c.text;
}

TEST(AuthError, RetryJudgementOnErrors) {
    // The method is not interchangeable with the free function above: "HTTP 408" is retryable
    // there and final here, and "HTTP 600" is the other way round. Swapping one for the other at a
    // call site changes behaviour.
    EXPECT_FALSE(AuthError::service_unavailable("HTTP 408").is_retryable());
    EXPECT_TRUE(AuthError::service_unavailable("HTTP 503").is_retryable());
    EXPECT_TRUE(AuthError::service_unavailable("HTTP 600").is_retryable());
    EXPECT_FALSE(AuthError::service_unavailable("TLS refused: received fatal alert").is_retryable());
    EXPECT_FALSE(AuthError::service_unavailable("malformed /v1/me response").is_retryable());
    EXPECT_TRUE(AuthError::service_unavailable("timed out").is_retryable());
    // A block is not uniformly final: a certificate problem is, whereas proxy authentication may
    // be tried again.
    EXPECT_FALSE(AuthError::network_blocked(NetworkBlock::Certificate).is_retryable());
    EXPECT_TRUE(AuthError::network_blocked(NetworkBlock::ProxyAuth).is_retryable());
    EXPECT_FALSE(AuthError::of(K::LoginRefused).is_retryable());
}

TEST(AuthError, SignOutReasonWords) {
    EXPECT_EQ(sign_out_reason("signed_out_everywhere"), "signed_out_everywhere");
    // The word must match exactly, so a capital P already yields no reason.
    EXPECT_EQ(sign_out_reason("Password_changed"), std::nullopt);
}

TEST(AuthError, AnswerTable) {
    struct Case {
        // Kept as int so the rows can use plain literals; the loop narrows it to the 16-bit type
        // that error_from_answer takes.
        int status;
        const char* body;
        CallKind call;
        AuthError error;
    };
    const auto SI = CallKind::SignIn;
    const auto SE = CallKind::Session;
    // A known code in the body wins over the status. Some codes depend on the call:
    // oidc_login_failed with reason "x" is LoginRefused("x") during sign-in but plain "HTTP 401"
    // on a session call. The waitlist code is found under "reason", with no "error" present. For
    // session_revoked a known reason such as password_changed is kept, and "other" is dropped.
    // Without a known code, sign-in falls back on the status: 400 gives ReturnAddressRefused, 401
    // LoginRefused, 404 and 503 Unavailable, and 500 stays "HTTP 500". The last row shows that
    // codes are case-sensitive: the capitals miss the code, and 400 decides.
    const Case cases[] = {
        {403, R"({"error":"account_homed_elsewhere","webBaseUrl":"https://eu.example"})", SI,
         AuthError::of(K::AccountElsewhere, "https://eu.example")},
        {403, R"({"error":"account_homed_elsewhere"})", SE, AuthError::of(K::AccountElsewhere)},
        {429, R"({"reason":"open_sign_in_waitlisted"})", SE, AuthError::of(K::NotOpenYet)},
        {401, R"({"error":"session_expired"})", SE, AuthError::rejected("session_expired")},
        {401, R"({"error":"session_revoked","reason":"password_changed"})", SE,
         AuthError::of(K::SessionEnded, "password_changed")},
        {401, R"({"error":"session_revoked","reason":"other"})", SE, AuthError::of(K::SessionEnded)},
        {401, R"({"error":"account_deleted"})", SE, AuthError::of(K::SessionEnded, "account_deleted")},
        {403, R"({"error":"sso_required"})", SE, AuthError::of(K::SsoRequired)},
        {401, R"({"error":"oidc_login_failed","reason":"x"})", SE, AuthError::service_unavailable("HTTP 401")},
        {401, R"({"error":"oidc_login_failed","reason":"x"})", SI, AuthError::of(K::LoginRefused, "x")},
        {400, R"({"error":"saml_connection_not_found"})", SI, AuthError::of(K::Unavailable)},
        {400, R"({"error":"oidc_idp_hint_not_allowed"})", SI, AuthError::of(K::MethodNotOffered)},
        {400, R"({"error":"ldap_desktop_code_invalid"})", SI, AuthError::of(K::AttemptExpired)},
        {422, R"({"error":"oidc_redirect_uri_not_allowed"})", SI, AuthError::of(K::ReturnAddressRefused)},
        {400, "null", SI, AuthError::of(K::ReturnAddressRefused)},
        {401, "null", SI, AuthError::of(K::LoginRefused)},
        {404, "null", SI, AuthError::of(K::Unavailable)},
        {503, "null", SI, AuthError::of(K::Unavailable)},
        {500, "null", SI, AuthError::service_unavailable("HTTP 500")},
        {400, R"({"error":"Saml_Connection_Not_Found"})", SI, AuthError::of(K::ReturnAddressRefused)},
    };
    // Json::parse turns the body "null" into a null value, which stands for an answer with nothing
    // usable in it.
    for (const auto& c : cases)
        EXPECT_EQ(error_from_answer(static_cast<std::uint16_t>(c.status), Json::parse(c.body), c.call), c.error)
            << c.status << " " << c.body;
}

}  // namespace
}  // namespace velto::core::auth::error_test
