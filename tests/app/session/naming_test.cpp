#include "app/session/naming.h"

#include <gtest/gtest.h>

#include "core/auth/callback.h"
#include "core/base/log.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScriptedResponse;
using Kind = NameOutcome::Kind;

constexpr const char* kConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUserId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kSignOutPath = "/v1/me/sessions/current/sign-out";
const std::string kMe =
    R"({"user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","email":"ann@velto.test","name":"Ann"}})";

ScriptedResponse unavailable() { return ScriptedResponse::json(503, "{}"); }

class NamingTest : public ::testing::Test {
protected:
    NamingTest() { service.on("POST", kSignOutPath, ScriptedResponse::json(204, "")); }

    std::shared_ptr<Session> make_session() {
        Session::Config c{.client = AuthClient::make(service.base_url()),
                          .keep_in_store = true,
                          .revoke_at_sign_out = true,
                          .writer = [this](const std::optional<Stored>& s) { return vault.save(s); },
                          .marker_path = dir / "sign-out-pending",
                          .data_folder = dir.path(),
                          .clock = &clock,
                          .revoke_sealing = sealing()};
        return std::make_shared<Session>(std::move(c), vault.load());
    }
    // The list sealed for real, with this test's own key standing for the user's.
    ListSealing sealing() {
        return {[this](std::string_view plain) { return sealer.seal(plain, kRevokeListLabel); },
                [this](std::string_view sealed) { return sealer.open(sealed, kRevokeListLabel); }};
    }
    Moment now() const { return {clock.system_now(), clock.steady_now()}; }
    NamingRequest request(std::string token, AlreadyHeld held = AlreadyHeld::No, std::optional<Moment> at = {}) {
        return {CheckGeneration::Yes, session->hold_generation(), std::move(token), at.value_or(now()), session, held};
    }
    std::vector<std::string> revoked() const { return service.bearer_tokens_to("POST", kSignOutPath); }
    std::vector<std::string> waiting() {
        std::vector<std::string> tokens;
        const auto loaded = list.load();
        for (const auto& w : loaded.value()) tokens.push_back(w.token);
        return tokens;
    }

    test::FakeHttpService service;
    test::TempDir dir;
    test::TestSealer sealer{dir / "keys" / "sealer.key"};
    test::MemoryCredentialStore store;
    Vault vault{store};
    core::base::ManualClock clock;
    std::shared_ptr<Session> session = make_session();
    PendingRevocations list{dir.path(), sealing()};
};

TEST_F(NamingTest, BrowserSignInEndsInASessionKeptInTheStore) {
    core::auth::BegunSignIn begun;
    begun.authorization_url = boost::urls::url("https://idp.example.com/authorize");
    begun.connection_id = kConnection;
    begun.protocol = core::auth::Protocol::Oidc;
    begun.state = "st";
    begun.request_state = "rs";
    session->begin_attempt(begun);

    auto matched = session->match_callback(std::string("com.velto.dictation://signin/sso-callback/") + kConnection +
                                           "?code=c1&state=st");
    ASSERT_TRUE(matched);
    service.on("POST", std::string("/v1/auth/oidc/") + kConnection + "/callback",
               ScriptedResponse::json(200, R"({"sessionToken":"tok"})"));
    auto token =
        core::auth::finish_sign_in(session->client(), matched->attempt.connection_id, matched->attempt.protocol,
                                   matched->attempt.request_state_or_verifier, matched->params);
    ASSERT_EQ(token, "tok");

    // The service cannot name the person twice, then does: asked again after 0.5 s and 1.5 s.
    service.on("GET", "/v1/me", std::vector{unavailable(), unavailable(), ScriptedResponse::json(200, kMe)});
    velto::test::LogCapture logs;
    EXPECT_EQ(name_person(request(*token)), NameOutcome{Kind::Kept});
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 1500ms}));
    EXPECT_TRUE(logs.contains("sign-in: /v1/me got no answer (sign-in service unavailable: HTTP 503); asking again"));
    EXPECT_EQ(service.requests_to("GET", "/v1/me").size(), 3u);
    EXPECT_EQ(service.requests_to("GET", "/v1/me").back().header("authorization"), "Bearer tok");

    // Kept in the credential store: a restart finds the person signed in.
    auto restarted = make_session();
    EXPECT_EQ(restarted->token(), "tok");
    EXPECT_EQ(restarted->signed_in_user()->email, "ann@velto.test");
    EXPECT_TRUE(revoked().empty());
    EXPECT_FALSE(logs.contains("tok\""));
}

TEST_F(NamingTest, AnUnnamedSignInIsHeldThenNamedOrGivenUp) {
    // Three requests without an answer: the token is held with the moment the exchange finished.
    service.on("GET", "/v1/me", unavailable());
    const Moment finished = now();
    const auto first = name_person(request("held", AlreadyHeld::No, finished));
    EXPECT_EQ(first.kind, Kind::OnHold);
    EXPECT_EQ(first.error->to_text(), "sign-in service unavailable: HTTP 503");
    EXPECT_TRUE(session->has_held_sign_in());

    struct Recorder final : HeldSignInReactions {
        std::vector<std::string> seen;
        void kept() override { seen.push_back("kept"); }
        void failed(const SignInError& e) override { seen.push_back("failed: " + e.to_text()); }
        void ended() override { seen.push_back("ended"); }
    } reactions;

    // A follow-up run that still gets no answer keeps it held, with no reaction.
    EXPECT_EQ(await_held(session, reactions)->kind, Kind::OnHold);
    EXPECT_TRUE(session->has_held_sign_in());
    EXPECT_TRUE(reactions.seen.empty());

    // Named within the hold: kept, and a Cancel just after it signs out.
    const auto seen_generation = session->held_state().second;
    service.on("GET", "/v1/me", ScriptedResponse::json(200, kMe));
    EXPECT_EQ(await_held(session, reactions)->kind, Kind::Kept);
    EXPECT_EQ(reactions.seen, std::vector<std::string>{"kept"});
    EXPECT_EQ(session->token(), "held");
    EXPECT_EQ(session->cancel_held(seen_generation).kind, CancelOutcome::Kind::SignsOut);
    EXPECT_TRUE(revoked().empty());

    // Nothing held: no run, no reaction.
    EXPECT_EQ(await_held(session, reactions), std::nullopt);
    EXPECT_EQ(reactions.seen.size(), 1u);

    // A final answer while held: dropped and handed back once.
    session->end_locally();
    service.on("GET", "/v1/me", unavailable());
    ASSERT_EQ(name_person(request("second")).kind, Kind::OnHold);
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"oidc_session_invalid"})"));
    EXPECT_EQ(await_held(session, reactions)->kind, Kind::Failed);
    EXPECT_EQ(reactions.seen.back(), "failed: sign-in was rejected (oidc_session_invalid)");
    EXPECT_FALSE(session->has_held_sign_in());
    EXPECT_EQ(revoked(), std::vector<std::string>{"second"});
    EXPECT_TRUE(waiting().empty());  // the service took it: off the list again
}

TEST_F(NamingTest, AHoldRunsOutByEitherClock) {
    velto::test::LogCapture logs;
    struct Quiet final : HeldSignInReactions {
        std::vector<std::string> seen;
        void kept() override { seen.push_back("kept"); }
        void failed(const SignInError& e) override { seen.push_back(e.to_text()); }
        void ended() override { seen.push_back("ended"); }
    } reactions;
    service.on("GET", "/v1/me", unavailable());
    service.on("POST", kSignOutPath, ScriptedResponse::json(500, "{}"));

    // 300 s on the monotonic clock; then the wall clock set back before the hold start.
    ASSERT_EQ(name_person(request("t1")).kind, Kind::OnHold);
    clock.advance(300s);
    const auto failed = await_held(session, reactions);
    EXPECT_EQ(failed->kind, Kind::Failed);
    EXPECT_EQ(failed->error->auth, AuthError::service_unavailable(std::string(kNoAnswerWhileHeld)));
    EXPECT_TRUE(logs.contains("sign-in: the held sign-in got no answer in time; its token is handed back"));
    EXPECT_TRUE(logs.contains("sign-in: the held sign-in ended without one: "));

    const Moment t2_start = now();
    ASSERT_EQ(name_person(request("t2", AlreadyHeld::No, t2_start)).kind, Kind::OnHold);
    clock.set_system_now(t2_start.wall - 1s);
    EXPECT_EQ(await_held(session, reactions)->kind, Kind::Failed);
    // Not told: both stay on the sealed list for the retry passes.
    EXPECT_EQ(revoked(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(waiting(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(list.load()->at(0).tries, 1u);

    // A session kept meanwhile: the held token goes back without a log line, "ended" is reported.
    ASSERT_EQ(name_person(request("t3")).kind, Kind::OnHold);
    ASSERT_EQ(
        session->keep_session({"other", {kUserId, std::nullopt, std::nullopt}}, CheckGeneration::No, 0, std::nullopt),
        KeepOutcome::Kept);
    // keep_session hands an older held token back itself; hold one again to see the follow-up's rule.
    ASSERT_EQ(session->hold_sign_in("t4", now(), CheckGeneration::No, 0), std::nullopt);
    EXPECT_EQ(await_held(session, reactions)->kind, Kind::Ended);
    EXPECT_EQ(reactions.seen.back(), "ended");
    EXPECT_EQ(revoked().back(), "t4");

    // A naming that finishes after the hold ran out hands its token back.
    session->end_locally();
    const Moment old = now();
    clock.advance(301s);
    service.on("GET", "/v1/me", ScriptedResponse::json(200, kMe));
    const auto late = name_person(request("t5", AlreadyHeld::Yes, old));
    EXPECT_EQ(late.kind, Kind::Failed);
    EXPECT_TRUE(logs.contains("sign-in: the held sign-in was named only after the hold; its token is handed back"));
    EXPECT_FALSE(session->is_signed_in());
    EXPECT_EQ(revoked().back(), "t5");
}

TEST_F(NamingTest, StaleNamingsKeepNothingAndHandBackOnce) {
    // A new attempt while the person is asked about: the naming run keeps nothing.
    const auto seen = request("t1");
    session->advance_hold_generation();
    service.on("GET", "/v1/me", ScriptedResponse::json(200, kMe));
    EXPECT_EQ(name_person(seen).kind, Kind::Ended);
    EXPECT_FALSE(session->is_signed_in());
    EXPECT_EQ(revoked(), std::vector<std::string>{"t1"});

    // The same while held: whoever moved the hold owns the token, so it is not sent again.
    const auto held = request("t2", AlreadyHeld::Yes);
    session->advance_hold_generation();
    EXPECT_EQ(name_person(held).kind, Kind::Ended);
    EXPECT_EQ(revoked().size(), 1u);

    // Unnamed while the generation moved: handed back by the naming run.
    service.on("GET", "/v1/me", unavailable());
    const auto moved = request("t3");
    session->advance_hold_generation();
    EXPECT_EQ(name_person(moved).kind, Kind::Ended);
    EXPECT_FALSE(session->has_held_sign_in());
    EXPECT_EQ(revoked().back(), "t3");
}

TEST_F(NamingTest, AnAccountAwaitingDeletionIsNamedByItsRequest) {
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"account_deletion_in_progress"})"));
    service.on("GET", "/v1/deletion-requests/me",
               ScriptedResponse::json(200, std::string(R"({"request":{"targetType":"user","targetId":")") + kUserId +
                                               R"(","accountEmail":""}})"));
    EXPECT_EQ(name_person(request("t1")).kind, Kind::Kept);
    EXPECT_EQ(session->signed_in_user(), (User{kUserId, std::nullopt, std::nullopt}));
    EXPECT_TRUE(session->deletion_requested());
    EXPECT_EQ(service.requests_to("GET", "/v1/deletion-requests/me").back().header("authorization"), "Bearer t1");

    // A request that names no person: the sign-in fails and the token is revoked.
    for (const char* body :
         {R"({"request":{"targetType":"workspace","targetId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"}})",
          R"({"request":{"targetType":"user","targetId":"not-a-uuid"}})", R"([])"}) {
        service.on("GET", "/v1/deletion-requests/me", ScriptedResponse::json(200, body));
        const auto failed = name_person(request("t2"));
        EXPECT_EQ(failed.kind, Kind::Failed) << body;
        EXPECT_EQ(failed.error->auth, AuthError::rejected("deletion_request_names_no_person")) << body;
    }
    EXPECT_EQ(revoked(), (std::vector<std::string>{"t2", "t2", "t2"}));
    EXPECT_EQ(session->token(), "t1");

    // No answer about the request: held.
    service.on("GET", "/v1/deletion-requests/me", unavailable());
    EXPECT_EQ(name_person(request("t3")).kind, Kind::OnHold);
}

TEST_F(NamingTest, QuittingHandsTheHeldTokenBackWithinItsLimit) {
    core::base::Runtime runtime(1, 1);
    hand_back_at_quit(session, runtime);  // nothing held: nothing sent
    EXPECT_TRUE(revoked().empty());

    ASSERT_EQ(session->hold_sign_in("quick", now(), CheckGeneration::No, 0), std::nullopt);
    velto::test::LogCapture logs;
    hand_back_at_quit(session, runtime);
    EXPECT_TRUE(logs.contains("sign-in: velto quits with a held sign-in; its token is handed back"));
    EXPECT_EQ(revoked(), std::vector<std::string>{"quick"});
    EXPECT_TRUE(waiting().empty());

    // A service that does not answer in 1.5 s: the warning, and the token stays on the list.
    auto slow = ScriptedResponse::json(204, "");
    slow.delay = 2500ms;
    service.on("POST", kSignOutPath, slow);
    ASSERT_EQ(session->hold_sign_in("slow", now(), CheckGeneration::No, 0), std::nullopt);
    hand_back_at_quit(session, runtime);
    EXPECT_TRUE(logs.contains(
        "sign-in: the held token's hand-back did not finish before the quit; the next start tries again"));
    EXPECT_EQ(waiting(), std::vector<std::string>{"slow"});
    EXPECT_FALSE(session->has_held_sign_in());
    runtime.shutdown();
}

}  // namespace
}  // namespace velto::app::session
