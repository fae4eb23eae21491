/*
 * Runs send_json against a scripted HTTP service and checks both results of each call: the
 * returned Json or AuthError, and the network block state that the call leaves behind. That state
 * sits outside the client, so the tests seed it, make a call and read it back, and the fixture
 * resets it after each test. The remaining tests look at the request that reaches the service, at
 * copies of a client made with a flag, and at the text form of an origin.
 */
#include "core/auth/client.h"

#include <gtest/gtest.h>

#include "tests/support/url_literal.h"

#include "core/service/error.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::auth::client_test {
namespace {

const auto u = test::url_of;

using test::FakeHttpService;
using test::ScriptedResponse;

class SendJsonTest : public ::testing::Test {
protected:
    // The first test ends its block checks with the state set, and a failed ASSERT can leave a
    // test early, so the reset belongs here rather than at the end of a test body.
    void TearDown() override { core::service::set_network_block_state(0); }
    std::expected<Json, AuthError> call(ScriptedResponse answer, CallKind kind = CallKind::SignIn) {
        service.on("GET", "/v1/auth/mode", std::move(answer));
        return send_json(client, client.sign_in_request("GET", "/v1/auth/mode"), kind);
    }
    // Must stay declared above client: members are built in declaration order, and client reads
    // base_url() while it is being built.
    FakeHttpService service;
    AuthClient client = AuthClient::make(service.base_url());
};

TEST_F(SendJsonTest, StatusRulesAndTheBlockState) {
    // Seeded with a non-zero value so that the drop to 0 after the 200 proves a reset. The empty
    // body of that answer reads as a null Json, not as an error.
    core::service::set_network_block_state(1);
    auto r = call(ScriptedResponse::json(200, ""));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(core::service::network_block_state(), 0);

    r = call({403, "<html>blocked</html>", "text/html"});
    EXPECT_EQ(r.error(), AuthError::network_blocked(NetworkBlock::Refused));
    EXPECT_EQ(core::service::network_block_state(), 3);

    // Same status as above, but a JSON object as the body makes it the service's own answer: the
    // unknown code becomes plain "HTTP 403" and the state falls from 3 back to 0.
    r = call(ScriptedResponse::json(403, R"({"error":"something_else"})"));
    EXPECT_EQ(r.error(), AuthError::service_unavailable("HTTP 403"));
    EXPECT_EQ(core::service::network_block_state(), 0);

    // For 407 and 511 a JSON object does not help: the status alone means a block.
    r = call(ScriptedResponse::json(407, "{}"));
    EXPECT_EQ(r.error(), AuthError::network_blocked(NetworkBlock::ProxyAuth));
    EXPECT_EQ(core::service::network_block_state(), 2);

    r = call(ScriptedResponse::json(511, "{}"));
    EXPECT_EQ(r.error(), AuthError::network_blocked(NetworkBlock::Refused));

    r = call(ScriptedResponse::json(451, "[1]"), CallKind::Session);
    EXPECT_EQ(r.error(), AuthError::network_blocked(NetworkBlock::Refused));

    r = call(ScriptedResponse::json(200, R"({"a":1})"));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["a"], 1);
}

TEST_F(SendJsonTest, SendsIdentityWithoutTokenAndKeepsTheBasePath) {
    FakeHttpService prefixed;
    prefixed.on("GET", "/api/v1/auth/mode", ScriptedResponse::json(200, "{}"));
    // The base ends in extra slashes and a query. Joined with "/v1/auth/mode" it must give
    // "/api/v1/auth/mode", with one slash at the seam and no "x=1".
    const auto c = AuthClient::make(prefixed.base_url() + "/api//?x=1");
    ASSERT_TRUE(send_json(c, c.sign_in_request("GET", "/v1/auth/mode"), CallKind::SignIn));
    const auto req = prefixed.requests().at(0);
    EXPECT_EQ(req.target, "/api/v1/auth/mode");
    EXPECT_EQ(req.header("accept"), "application/json");
    EXPECT_EQ(req.header("user-agent"), "velto-windows/0.1.0");
    EXPECT_EQ(req.header("x-mirt-client-platform"), "windows");
    EXPECT_FALSE(req.has_header("authorization"));
}

TEST_F(SendJsonTest, NoAnswerIsAServiceFailureAndClearsABlock) {
    std::string dead;
    {
        // Destroyed at the closing brace, which leaves an address that no longer answers.
        FakeHttpService gone;
        dead = gone.base_url();
    }
    // Getting no answer is not a block, so a state of 2 from earlier must be cleared to 0.
    core::service::set_network_block_state(2);
    const auto c = AuthClient::make(dead);
    auto r = send_json(c, c.sign_in_request("GET", "/v1/auth/mode"), CallKind::SignIn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AuthError::Kind::ServiceUnavailable);
    EXPECT_TRUE(r.error().is_retryable());
    EXPECT_EQ(core::service::network_block_state(), 0);
}

TEST_F(SendJsonTest, CopiesShareTheClientAndCarryTheFlag) {
    const auto forced = client.with_flag(ForceReauth::Yes);
    EXPECT_EQ(forced.force_reauth(), ForceReauth::Yes);
    EXPECT_EQ(client.force_reauth(), ForceReauth::No);
    // Compares addresses, not contents: the flagged copy must use the very same transport object.
    EXPECT_EQ(&forced.transport(), &client.transport());
}

TEST(OriginText, StandardForm) {
    struct Case {
        const char* address;
        const char* origin;
    };
    // The host is lowercased and the default port 443 dropped, while 8080 and 8443 stay. The app's
    // own scheme and about: give the literal text "null".
    const Case cases[] = {
        {"https://Login.Example.com:443/x?y", "https://login.example.com"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"com.velto.dictation://signin/x", "null"},
        {"about:blank", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_text(u(c.address)), c.origin) << c.address;
}

}  // namespace
}  // namespace velto::core::auth::client_test
