/*
 * Checks what a new question to /v1/me about a token does to a signed-in session. recheck has
 * three results: true when the session stands, false when the service's refusal ended it, and an
 * error when there was no usable answer, which leaves the session as it was. Every test starts
 * from the person kept in SetUp and scripts the service's answer before calling recheck.
 */
#include "app/session/recheck.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::app::session::recheck_test {
namespace {

using test::ScriptedResponse;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class RecheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any recheck, so that an account_deleted refusal has a place to leave its
        // mark.
        s.set_gone(gone);
        ASSERT_EQ(s.keep_session({"tok", {kId, "a@b.c", "Ann"}}, CheckGeneration::No, 0, std::nullopt),
                  KeepOutcome::Kept);
    }
    void answer(int status, const char* body) { service.on("GET", "/v1/me", ScriptedResponse::json(status, body)); }

    test::TempDir dir;
    test::FakeHttpService service;
    core::base::ManualClock clock;
    std::shared_ptr<GoneAccounts> gone = std::make_shared<GoneAccounts>(dir.path());
    // Declared last because its initializers use service and clock.
    Session s{{.client = core::auth::AuthClient::make(service.base_url()), .clock = &clock}};
};

TEST_F(RecheckTest, RenewsThePerson) {
    // The answer has another id and no name. The old name "Ann" must not survive, since the person
    // is replaced as a whole and not merged.
    answer(200, R"({"user":{"id":"u2","email":"new@b.c"}})");
    // Marked beforehand to show that a normal answer takes the mark away again.
    s.mark_deletion_requested("tok");
    EXPECT_EQ(recheck(s, "tok"), true);
    EXPECT_EQ(s.signed_in_user(), (User{"u2", "new@b.c", std::nullopt}));
    EXPECT_TRUE(s.take_person_changed());
    EXPECT_FALSE(s.deletion_requested());
    EXPECT_TRUE(s.last_confirmation().has_value());

    // A token that is no longer current changes nothing.
    EXPECT_EQ(recheck(s, "old"), true);
    EXPECT_EQ(s.signed_in_user()->id, "u2");
}

TEST_F(RecheckTest, RefusalsEndTheSessionWithTheirReason) {
    struct Case {
        int status;
        const char* body;
        std::optional<std::string> reason;
    };
    // A "reason" in the body wins over the error code, as in the first row. The next two get their
    // reason from the code itself, and the last ends the session with none to report.
    const Case cases[] = {
        {401, R"({"error":"session_revoked","reason":"password_changed"})", "password_changed"},
        {403, R"({"error":"account_homed_elsewhere"})", "homed_elsewhere"},
        {403, R"({"error":"sso_required"})", "sso_required"},
        {401, R"({"error":"oidc_session_invalid"})", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case before ended the session, so each one needs a session of its own.
        ASSERT_EQ(s.keep_session({"tok", {kId, std::nullopt, std::nullopt}}, CheckGeneration::No, 0, std::nullopt),
                  KeepOutcome::Kept);
        answer(c.status, c.body);
        EXPECT_EQ(recheck(s, "tok"), false) << c.body;
        EXPECT_FALSE(s.is_signed_in());
        EXPECT_EQ(s.take_end_reason(), c.reason) << c.body;
    }
}

TEST_F(RecheckTest, DeletedAccountIsMarkedGone) {
    answer(401, R"({"error":"account_deleted"})");
    EXPECT_EQ(recheck(s, "tok"), false);
    EXPECT_EQ(s.take_end_reason(), "account_deleted");
    // The mark is kept under the person's id, not under the token.
    EXPECT_TRUE(gone->mark_in_force(kId));
}

TEST_F(RecheckTest, DeletionUnderWayAndFailuresKeepTheSession) {
    // This 401 is no refusal of the session: it stays, and only the deletion mark is set.
    answer(401, R"({"error":"account_deletion_in_progress"})");
    EXPECT_EQ(recheck(s, "tok"), true);
    EXPECT_TRUE(s.deletion_requested());

    answer(503, "{}");
    EXPECT_EQ(recheck(s, "tok").error(), AuthError::service_unavailable("HTTP 503"));
    EXPECT_EQ(s.signed_in_user(), (User{kId, "a@b.c", "Ann"}));
    // A failed request brings no news, so the mark set by the earlier answer stays as well.
    EXPECT_TRUE(s.deletion_requested());
}

}  // namespace
}  // namespace velto::app::session::recheck_test
