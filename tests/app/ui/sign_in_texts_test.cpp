#include "app/ui/sign_in_texts.h"

#include <gtest/gtest.h>

#include "app/ui/ui_words.h"

namespace velto::app::ui {
namespace {

using session::SignInError;
using Kind = core::auth::AuthError::Kind;
using Own = SignInError::Own;
using core::auth::AuthError;

TEST(SignInFailureKey, EveryKindHasItsKey) {
    const std::pair<SignInError, std::string_view> cases[] = {
        {AuthError::rejected("invalid_grant"), "signin.failed"},
        {AuthError::service_unavailable("HTTP 503"), "signin.offline"},
        {AuthError::service_unavailable("HTTP 400"), "signin.failed"},
        {AuthError::service_unavailable("TLS refused: HTTP 503"), "signin.failed"},
        {AuthError::network_blocked(core::net::NetworkBlock::Certificate), "network.certificate"},
        {AuthError::network_blocked(core::net::NetworkBlock::ProxyAuth), "network.proxyAuth"},
        {AuthError::network_blocked(core::net::NetworkBlock::Refused), "network.refused"},
        {AuthError::denied("access_denied"), "signin.cancelled"},
        {AuthError::bad_callback("no code"), "signin.failed"},
        {AuthError::of(Kind::NoAppSignIn), "signin.unavailable"},
        {AuthError::of(Kind::Unavailable), "signin.unavailable"},
        {AuthError::of(Kind::ReturnAddressRefused), "signin.unavailable"},
        {AuthError::of(Kind::MethodNotOffered), "signin.unavailable"},
        {AuthError::of(Kind::AttemptExpired), "signin.attemptLost"},
        {AuthError::of(Kind::LoginRefused, "user_disabled"), "signin.disabled"},
        {AuthError::of(Kind::LoginRefused), "signin.failed"},
        {AuthError::of(Kind::NotOpenYet), "signin.waitlisted"},
        {AuthError::of(Kind::AccountElsewhere, "https://eu.velto.test"), "signin.homed"},
        {AuthError::of(Kind::SsoRequired), "signin.sso"},
        {AuthError::of(Kind::SessionEnded, "revoked"), "signin.failed"},
        {Own::NotSignedIn, "signin.failed"},
        {Own::NotFromThisApp, "signin.failed"},
        {Own::NoAttemptWaiting, "signin.attemptLost"},
        {Own::AddressNeeded, "signin.address"},
        {Own::NoOrganisation, "signin.noOrganisation"},
    };
    for (const auto& [error, key] : cases) {
        EXPECT_EQ(sign_in_failure_key(error), key) << error.to_text();
        EXPECT_FALSE(ui_words::text("en", key).empty()) << key;
    }
}

TEST(SignInFailureKey, RefusalCodesAndSessionEndReasonsAreComparedExactly) {
    const std::pair<std::optional<std::string>, std::string_view> refusals[] = {
        {"sso_required", "signin.sso"},
        {"SSO_REQUIRED", "signin.failed"},
        {"user_disabled", "signin.disabled"},
        {"email_conflict_unverified", "signin.addressTaken"},
        {"link_requires_additional_proof", "signin.addressTaken"},
        {"other", "signin.failed"},
        {std::nullopt, "signin.failed"},
    };
    for (const auto& [code, key] : refusals) EXPECT_EQ(login_refused_key(code), key) << code.value_or("-");
    const std::pair<std::optional<std::string>, std::string_view> reasons[] = {
        {std::nullopt, "signin.expired"},
        {"sso_required", "signin.sso"},
        {"email_changed", "signin.expiredEmail"},
        {"support_reset", "signin.expiredSupport"},
        {"account_deleted", "signin.accountDeleted"},
        {"homed_elsewhere", "signin.homed"},
        {"password_changed", "signin.expiredPassword"},
        {"signed_out_everywhere", "signin.expiredEverywhere"},
        {"Account_Deleted", "signin.expired"},
        {"", "signin.expired"},
    };
    for (const auto& [reason, key] : reasons) EXPECT_EQ(session_end_key(reason), key) << reason.value_or("-");
}

TEST(SignInFailureText, NamesTheServerOfAnAccountThatLivesElsewhere) {
    const auto elsewhere = [](std::optional<std::string> address) {
        return SignInError(AuthError::of(Kind::AccountElsewhere, std::move(address)));
    };
    const std::string homed(ui_words::text("en", "signin.homed"));
    const std::pair<SignInError, std::string> cases[] = {
        {elsewhere(" https://eu.velto.test:8443/app "),
         "This account belongs to the velto server eu.velto.test:8443 – sign in there"},
        {elsewhere("https://eu.velto.test:443"),
         "This account belongs to the velto server eu.velto.test – sign in there"},
        {elsewhere("http://eu.velto.test"), "This account belongs to the velto server eu.velto.test – sign in there"},
        {elsewhere("ftp://eu.velto.test"), homed},
        {elsewhere("https:///path"), homed},
        {elsewhere("not an address"), homed},
        {elsewhere(std::nullopt), homed},
        {SignInError(Own::AddressNeeded), std::string(ui_words::text("en", "signin.address"))},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(sign_in_failure_text("en", error), text);
    EXPECT_NE(sign_in_failure_text("de", elsewhere("https://eu.velto.test")).find("eu.velto.test"), std::string::npos);
}

}  // namespace
}  // namespace velto::app::ui
