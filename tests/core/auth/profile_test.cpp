/*
 * Checks the two calls made with a session token: fetch_me, which reads the user, and sign_out,
 * which ends the session on the server. fetch_me passes failures on as an AuthError, whereas
 * sign_out folds them into a RevokeOutcome and writes the detail to the log. Each test scripts an
 * answer for the path and then calls, so scripting the same path again replaces the answer for the
 * next call.
 */
#include "core/auth/profile.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::core::auth {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;

class ProfileTest : public ::testing::Test {
protected:
    // Declared first because client takes its address from it during construction.
    FakeHttpService service;
    AuthClient client = AuthClient::make(service.base_url());
};

TEST_F(ProfileTest, WhoTheTokenBelongsTo) {
    // An empty email counts as absent, just like the missing display name, and unknown fields are
    // ignored.
    service.on("GET", "/v1/me", ScriptedResponse::json(200, R"({"user":{"id":"u1","email":"","x":1},"workspace":{}})"));
    EXPECT_EQ(fetch_me(client, "tok-secret").value(), (User{"u1", std::nullopt, std::nullopt}));
    EXPECT_EQ(service.requests().back().header("authorization"), "Bearer tok-secret");

    service.on("GET", "/v1/me",
               ScriptedResponse::json(200, R"({"user":{"id":"u1","email":"a@b.c","displayName":"Ann"}})"));
    EXPECT_EQ(fetch_me(client, "t").value(), (User{"u1", "a@b.c", "Ann"}));

    const AuthError malformed = AuthError::service_unavailable("malformed /v1/me response");
    // All four arrive with status 200 yet hold no usable user id: a number, an id outside "user",
    // an empty id and an empty body. They must end in the same error rather than in a half-filled
    // User.
    for (const char* body : {R"({"user":{"id":7}})", R"({"id":"u1"})", R"({"user":{"id":""}})", ""}) {
        service.on("GET", "/v1/me", ScriptedResponse::json(200, body));
        EXPECT_EQ(fetch_me(client, "t").error(), malformed) << body;
    }

    service.on("GET", "/v1/me",
               ScriptedResponse::json(401, R"({"error":"session_revoked","reason":"signed_out_everywhere"})"));
    EXPECT_EQ(fetch_me(client, "t").error(), AuthError::of(AuthError::Kind::SessionEnded, "signed_out_everywhere"));
}

TEST_F(ProfileTest, SignOutOutcomes) {
    const std::string path = "/v1/me/sessions/current/sign-out";
    // Capturing starts before the first call, so the token check at the end covers all four
    // sign-outs.
    velto::test::LogCapture logs;
    service.on("POST", path, ScriptedResponse::json(204, ""));
    EXPECT_EQ(sign_out(client, "tok-secret"), RevokeOutcome::Revoked);
    EXPECT_EQ(service.requests().back().header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(service.requests().back().header("accept"), "application/json");

    // A 401 means the session is already gone, which is what the caller wanted, so it has its own
    // outcome apart from NotTold.
    service.on("POST", path, ScriptedResponse::json(401, "{}"));
    EXPECT_EQ(sign_out(client, "tok-secret"), RevokeOutcome::AlreadyEnded);
    EXPECT_TRUE(logs.contains("sign-out: the session was over already"));

    service.on("POST", path, ScriptedResponse::json(500, "{}"));
    EXPECT_EQ(sign_out(client, "tok-secret"), RevokeOutcome::NotTold);
    EXPECT_TRUE(logs.contains("sign-out returned HTTP 500"));

    std::string dead;
    {
        FakeHttpService gone;
        dead = gone.base_url();
    }
    EXPECT_EQ(sign_out(AuthClient::make(dead), "tok-secret"), RevokeOutcome::NotTold);
    // Only the prefix is compared, since the rest depends on the transport's own error text.
    EXPECT_TRUE(logs.contains("sign-out failed: "));
    EXPECT_FALSE(logs.contains("tok-secret"));
}

}  // namespace
}  // namespace velto::core::auth
