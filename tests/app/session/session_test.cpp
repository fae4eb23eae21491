/*
 * Tests the state of a sign-in from the first attempt, through a token held without a name, to a
 * kept session and its end. A manual clock drives the time limits and an in-memory credential
 * store shows what outlives a restart. Many calls pass the generation they saw earlier, and a call
 * that arrives after the hold has moved on is refused. Tokens that the session lets go of by
 * itself arrive in handed_back, while a token ended by the caller is returned to the caller.
 */
#include "app/session/session.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"

namespace velto::app::session::session_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Each start() plays one start of the program. All sessions it makes share the store, folder and
// clock, so a second start() shows what the first one left behind.
class SessionTest : public ::testing::Test {
protected:
    std::unique_ptr<Session> start() {
        return Session::load_kept(
            client, dir.path(), [this](const std::optional<Stored>& s) { return vault.save(s); }, vault, clock,
            [this](std::string token) { handed_back.push_back(std::move(token)); });
    }
    Stored person(const char* token, const char* id = kId) { return Stored{token, {id, "a@b.c", "Ann"}}; }
    // Both clocks are needed, because a hold can run out by either of them.
    Moment now() const { return {clock.system_now(), clock.steady_now()}; }

    test::TempDir dir;
    test::MemoryCredentialStore store;
    // Works on store itself, so refuse_write and refuse_remove set there take effect in the
    // sessions as well.
    Vault vault{store};
    core::base::ManualClock clock;
    AuthClient client = AuthClient::make("https://api.velto.test");
    std::vector<std::string> handed_back;
    // Only the existence of this file matters: the tests write it empty.
    fs::path marker = dir / "sign-out-pending";
};

TEST_F(SessionTest, SurvivesARestartThroughTheStore) {
    auto s = start();
    EXPECT_FALSE(s->is_signed_in());
    EXPECT_EQ(s->token().error().to_text(), "not signed in");
    EXPECT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);

    auto again = start();
    EXPECT_EQ(again->signed_in_user(), person("t1").user);
    EXPECT_EQ(again->token().value(), "t1");
    EXPECT_EQ(again->token_for_user(kId), "t1");
    // Ids are compared as exact text, so the same id in upper case does not get the token.
    EXPECT_EQ(again->token_for_user("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::nullopt);
    EXPECT_TRUE(again->is_current_token("t1"));
    // The whole token has to match; a mere beginning of it is not enough.
    EXPECT_FALSE(again->is_current_token("t"));
}

TEST_F(SessionTest, MarkerAtStartDropsTheStoredSession) {
    ASSERT_TRUE(vault.save(person("old")));
    test::write_text(marker, "");
    // The item cannot be deleted at this start, so it is ignored and the marker has to stay. If
    // the marker went now, the next start would take the old session for a good one.
    store.refuse_remove = true;
    velto::test::LogCapture logs;
    EXPECT_FALSE(start()->is_signed_in());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(logs.contains("sign-out: the stored session still could not be deleted; it is not used"));

    store.refuse_remove = false;
    // Now the deletion works, and the item and the marker are both gone afterwards.
    EXPECT_FALSE(start()->is_signed_in());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(store.read(kSessionItem), std::nullopt);
    EXPECT_TRUE(logs.contains("sign-out: the stored session left by an earlier sign-out is deleted now"));
}

TEST_F(SessionTest, RefusedWritesKeepThePersonForThisRunOnly) {
    auto s = start();
    ASSERT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    // The store still has t1 when the write of t2 fails. t1 is deleted then, because a restart
    // would otherwise bring back a session that had already been replaced.
    store.refuse_write = true;
    velto::test::LogCapture logs;
    ASSERT_EQ(s->keep_session(person("t2"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_EQ(s->token().value(), "t2");
    EXPECT_TRUE(s->not_kept);
    EXPECT_TRUE(logs.contains("sign-in: Windows would not keep the new session; the one before is deleted"));
    // Nobody is signed in after a restart: t2 was never written and t1 is gone.
    EXPECT_FALSE(start()->is_signed_in());

    // Neither write nor delete: the marker makes the next start drop the older item.
    store.refuse_write = false;
    ASSERT_EQ(s->keep_session(person("t3"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    store.refuse_write = store.refuse_remove = true;
    ASSERT_EQ(s->keep_session(person("t4"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_TRUE(logs.contains("nor delete the one before; the next start trusts neither"));
    EXPECT_TRUE(fs::exists(marker));
    store.refuse_write = store.refuse_remove = false;
    // The store works again and still has t3, yet the marker makes this start drop it.
    EXPECT_FALSE(start()->is_signed_in());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SessionTest, SignOutWhoseDeleteIsRefusedLeavesTheMarker) {
    auto s = start();
    ASSERT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    store.refuse_remove = true;
    // The session is over in memory at once, and its token is returned even though the store
    // refused the delete.
    EXPECT_EQ(s->end_locally(), "t1");
    EXPECT_FALSE(s->is_signed_in());
    EXPECT_TRUE(fs::exists(marker));
    store.refuse_remove = false;
    EXPECT_FALSE(start()->is_signed_in());
    // A later good write clears the marker as well.
    test::write_text(marker, "");
    ASSERT_EQ(s->keep_session(person("t2"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    // A marker left here would make the next start throw away the session just kept.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SessionTest, HoldGenerationAndExpiry) {
    auto s = start();
    const auto seen = s->hold_generation();
    s->advance_hold_generation();
    // The generation seen is one behind, so nothing is kept. The refusal itself does not move the
    // generation, which is therefore still seen + 1.
    EXPECT_EQ(s->keep_session(person("t1"), CheckGeneration::Yes, seen, now()), KeepOutcome::Stale);
    EXPECT_EQ(s->hold_generation(), seen + 1);
    EXPECT_FALSE(s->is_signed_in());

    auto gen = s->hold_generation();
    const Moment old = now();
    // An empty result means that the token was taken into the hold; a returned token would still
    // belong to the caller.
    EXPECT_EQ(s->hold_sign_in("t1", old, CheckGeneration::Yes, gen), std::nullopt);
    // The limit is exclusive: at exactly 300 s the hold is over, while the 299 s further down are
    // still in time. Running out clears the hold and moves the generation by one, so other calls
    // that saw gen become stale.
    clock.advance(300s);
    EXPECT_EQ(s->keep_session(person("t1"), CheckGeneration::Yes, gen, old), KeepOutcome::HoldExpired);
    EXPECT_FALSE(s->has_held_sign_in());
    EXPECT_EQ(s->hold_generation(), gen + 1);

    gen = s->hold_generation();
    Moment future = now();
    // Only the wall clock is ahead here, as after the clock was set back. The age of the hold
    // cannot be told then, so it counts as run out.
    future.wall += 1s;
    EXPECT_EQ(s->keep_session(person("t1"), CheckGeneration::Yes, gen, future), KeepOutcome::HoldExpired);

    gen = s->hold_generation();
    ASSERT_EQ(s->hold_sign_in("t1", now(), CheckGeneration::Yes, gen), std::nullopt);
    clock.advance(299s);
    // Taking 299 s off both clocks gives back the moment at which the hold above began.
    Moment fresh = now();
    fresh.mono -= 299s;
    fresh.wall -= 299s;
    EXPECT_EQ(s->keep_session(person("t1"), CheckGeneration::Yes, gen, fresh), KeepOutcome::Kept);
    // The generation of the hold that ended in a session is remembered; a later Cancel is matched
    // against it.
    EXPECT_EQ(s->finished_hold()->generation, gen);
    EXPECT_TRUE(handed_back.empty());  // this sign-in's own token is not handed back

    // A token held for another sign-in goes back when a session is kept without a hold.
    ASSERT_EQ(s->hold_sign_in("other", now(), CheckGeneration::No, 0), std::nullopt);
    ASSERT_EQ(s->keep_session(person("t2"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_EQ(handed_back, std::vector<std::string>{"other"});
    // t2 was kept without a hold, so the memory of the finished one is cleared and a Cancel for it
    // can no longer reach this session.
    EXPECT_EQ(s->finished_hold(), std::nullopt);
    // A hold whose generation moved gives the token back to the caller.
    EXPECT_EQ(s->hold_sign_in("late", now(), CheckGeneration::Yes, gen), "late");
}

// Each mark names the token it is about and counts only while that token is the current one.
// Answers that arrive late for an earlier session therefore cannot change the state of a new one.
TEST_F(SessionTest, SideStatesBelongToTheirToken) {
    auto s = start();
    // Nobody is signed in yet, so there is no token the mark could belong to.
    EXPECT_FALSE(s->mark_totp_owed("t1"));
    ASSERT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_TRUE(s->mark_email_code_owed("t1"));
    s->set_email_code_destination("t1", "ch1", "a***@b.c");
    // Marking the same token again reports nothing new and must leave the destination in place,
    // which the next check reads back.
    EXPECT_FALSE(s->mark_email_code_owed("t1"));
    EXPECT_EQ(s->email_code_destination(), (std::pair<std::string, std::string>{"ch1", "a***@b.c"}));
    EXPECT_TRUE(s->mark_totp_owed("t1"));
    s->mark_totp_setup_only("t1");
    s->mark_deletion_requested("t1");
    EXPECT_TRUE(s->totp_owed() && s->totp_setup_only() && s->email_code_owed() && s->deletion_requested());

    // Another session: the old marks are inert at once, even before anything clears them.
    s->set_person_replaced();
    // The change noted just before must go with the session as well: take_person_changed has
    // nothing to report afterwards.
    EXPECT_TRUE(s->end_refused_quietly("t1"));
    EXPECT_FALSE(s->totp_owed() || s->email_code_owed() || s->deletion_requested() || s->take_person_changed());
    ASSERT_EQ(s->keep_session(person("t2"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    s->mark_deletion_requested("t1");
    EXPECT_FALSE(s->deletion_requested());
    EXPECT_TRUE(s->mark_totp_owed("t2"));
    // Clearing in the name of the old token must not release t2 from its code.
    s->clear_totp_owed("t1");
    EXPECT_TRUE(s->totp_owed());
    s->clear_totp_owed("t2");
    EXPECT_FALSE(s->totp_owed());
}

TEST_F(SessionTest, HomeNoticeAtMostEvery900Seconds) {
    auto s = start();
    const auto t0 = clock.steady_now();
    // Asking while signed out does not use up the notice: the same t0 is due once somebody is
    // signed in.
    EXPECT_FALSE(s->home_notice_due(t0));
    ASSERT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_TRUE(s->home_notice_due(t0));
    EXPECT_FALSE(s->home_notice_due(t0 + 899s));
    // A time before the last notice is not due either, so a negative distance must not pass for a
    // large one.
    EXPECT_FALSE(s->home_notice_due(t0 - 1s));
    // The 900 s count from the last notice given, not from the last question; the refused one at
    // 899 s did not restart them.
    EXPECT_TRUE(s->home_notice_due(t0 + 900s));
}

TEST_F(SessionTest, EndingTheSession) {
    auto s = start();
    ASSERT_EQ(s->hold_sign_in("held", now(), CheckGeneration::No, 0), std::nullopt);
    // There is no session to return a token of, but the held token must not be lost and goes out
    // through the hand-back.
    EXPECT_EQ(s->end_locally(), std::nullopt);
    EXPECT_EQ(handed_back, std::vector<std::string>{"held"});

    ASSERT_EQ(s->keep_session(person("t1"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    // A refusal of a token that is not current changes nothing and leaves no reason behind.
    EXPECT_FALSE(s->end_refused("other", std::string("password_changed")));
    EXPECT_EQ(s->take_end_reason(), std::nullopt);
    EXPECT_TRUE(s->end_refused("t1", std::string("password_changed")));
    EXPECT_EQ(s->take_end_reason(), "password_changed");
    EXPECT_EQ(s->take_ended_person(), kId);
    // The ended person is reported for this refusal, but a deleted account only when the reason is
    // account_deleted.
    EXPECT_EQ(s->take_deleted_account(), std::nullopt);
    EXPECT_EQ(store.read(kSessionItem), std::nullopt);

    auto gone = std::make_shared<GoneAccounts>(dir.path());
    s->set_gone(gone);
    ASSERT_EQ(s->keep_session(person("t2"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_TRUE(s->end_refused("t2", std::string("account_deleted")));
    EXPECT_EQ(s->take_deleted_account(), kId);
    EXPECT_TRUE(gone->mark_in_force(kId));

    // Naming the person again cancels the mark.
    ASSERT_EQ(s->keep_session(person("t3"), CheckGeneration::No, 0, std::nullopt), KeepOutcome::Kept);
    EXPECT_FALSE(gone->is_gone(kId));
    EXPECT_EQ(s->end_locally(), "t3");
}

// Another server, or velto's own server with a web application of another place: the sign-in kept
// on this PC is neither read nor written (it would go to that web application by the hand-over).
TEST(SessionOtherServer, NeitherReadsNorKeeps) {
    const std::string prod_api(core::service::kProdApiOrigin);
    // The API and the web application both have to be velto's own. For the web address only the
    // origin counts: the path and query in the last row, /notes?x=1, make no difference.
    const struct {
        std::string api;
        std::string web;
        std::string logged;  // empty: the kept sign-in is read
    } cases[] = {
        {"http://127.0.0.1:9", std::string(core::service::kProdWebOrigin),
         "sign-in: this run talks to another server than velto's"},
        {prod_api, "http://127.0.0.1:3000",
         "sign-in: this run shows another web application than velto's (http://127.0.0.1:3000)"},
        {prod_api, "https://app.velto.example.test/", "shows another web application"},
        {prod_api, std::string(core::service::kProdWebOrigin) + "/notes?x=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api + " " + c.web);
        test::MemoryCredentialStore store;
        // Stored before the session starts, so that "t" can later be told from the "t2" kept
        // during the run.
        ASSERT_TRUE(Vault(store).save(Stored{"t", {"u", std::nullopt, std::nullopt}}));
        test::TempDir dir;
        velto::test::LogCapture logs;
        auto s = Session::load_at_start(core::auth::AuthClient::make(c.api), *core::base::parse_absolute_url(c.web),
                                        dir.path(), store, core::base::system_clock(), nullptr);
        if (c.logged.empty()) {
            EXPECT_TRUE(s->is_signed_in()) << "velto's own server and web application read it";
            continue;
        }
        EXPECT_FALSE(s->is_signed_in());
        EXPECT_TRUE(logs.contains(c.logged));
        // Kept refers to this run only: the caller sees success although nothing goes to the
        // store.
        EXPECT_EQ(
            s->keep_session(Stored{"t2", {"u", std::nullopt, std::nullopt}}, CheckGeneration::No, 0, std::nullopt),
            KeepOutcome::Kept);
        EXPECT_EQ(parse_stored(*store.read(kSessionItem))->token, "t");
        // A marker would make the next ordinary start drop the stored sign-in, which this run has
        // no business with.
        EXPECT_FALSE(fs::exists(dir / "sign-out-pending"));
    }
}

TEST(SessionOtherServer, ASignOutLeavesVeltosItemAloneAndNothingElseIsStored) {
    test::MemoryCredentialStore store;
    ASSERT_TRUE(Vault(store).save(Stored{"t", {"u", std::nullopt, std::nullopt}}));
    test::TempDir dir;
    velto::test::LogCapture logs;
    // The web application is velto's own here, so the server address alone decides.
    auto s = Session::load_at_start(core::auth::AuthClient::make("http://127.0.0.1:9"),
                                    core::service::compiled_web_url(core::service::Environment::Prod), dir.path(),
                                    store, core::base::system_clock(), nullptr);
    EXPECT_TRUE(
        logs.contains("sign-in: this run talks to another server than velto's; the sign-in kept on this PC "
                      "is not used, and none is kept"));
    ASSERT_EQ(s->keep_session(Stored{"t2", {"u", std::nullopt, std::nullopt}}, CheckGeneration::No, 0, std::nullopt),
              KeepOutcome::Kept);
    // This run's own token is returned as usual; the stored item belongs to another session and
    // has to survive the sign-out.
    EXPECT_EQ(s->end_locally(), "t2");
    EXPECT_EQ(parse_stored(*store.read(kSessionItem))->token, "t");
    // The session is not stored under a name made from the other server's address either.
    EXPECT_FALSE(store.read({kSessionItem.user, "com.velto.windows/http-127.0.0.1-9"}));
    // not_kept tells of a store that refused a write. Here no write was tried, so it stays false.
    EXPECT_FALSE(s->not_kept.load());
    EXPECT_FALSE(fs::exists(dir / "sign-out-pending"));
}

}  // namespace
}  // namespace velto::app::session::session_test

namespace velto::app::session {
namespace {

// The two ids differ in their first character only, so a match must compare them in full.
constexpr const char* kConn1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kConn2 = "1f8fad5b-d9cb-469f-a165-70867728950e";

core::auth::BegunSignIn begun(const char* connection, const char* state,
                              const char* address = "https://idp.example.com/auth") {
    core::auth::BegunSignIn b;
    b.authorization_url = boost::urls::url(address);
    b.connection_id = connection;
    b.protocol = core::auth::Protocol::Saml;
    b.state = state;
    // Derived from the state, so a test can tell from the verifier which attempt a callback was
    // matched to.
    b.verifier = std::string("verifier-") + state;
    return b;
}

std::string callback(const char* connection, const char* state) {
    return std::string("com.velto.dictation://signin/sso-callback/") + connection + "?code=c&state=" + state;
}

// This session is given no store or folder, only a clock and a hand-back. handed_back is declared
// before s and so outlives it, which matters because the session's callback writes to it.
class AttemptsTest : public ::testing::Test {
protected:
    core::base::ManualClock clock;
    std::vector<std::string> handed_back;
    Session s{{.client = core::auth::AuthClient::make("https://api.velto.test"),
               .clock = &clock,
               .hand_back = [this](std::string t) { handed_back.push_back(std::move(t)); }}};
};

TEST_F(AttemptsTest, TwoSlotsAndTheirCallbacks) {
    EXPECT_EQ(s.match_callback(callback(kConn1, "s1")).error().to_text(), "no sign-in attempt is waiting");
    EXPECT_EQ(s.begin_attempt(begun(kConn1, "s1")).buffer(), "https://idp.example.com/auth");
    s.begin_attempt(begun(kConn2, "s2"));
    // The state of slot 2 with the connection of slot 1 matches neither.
    EXPECT_EQ(s.match_callback(callback(kConn1, "s2")).error().to_text(), "sign-in was not started from this app");
    // A match uses up its own slot only: the attempt for the second connection still waits and is
    // matched below.
    auto first = s.match_callback(callback(kConn1, "s1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attempt.request_state_or_verifier, "verifier-s1");
    EXPECT_EQ(first->params.code, "c");
    EXPECT_TRUE(s.attempt_waiting());
    EXPECT_TRUE(s.match_callback(callback(kConn2, "s2")));

    // There are two slots, so the third attempt pushes out the oldest. "a" is no longer known,
    // while "b" and "c" are.
    s.begin_attempt(begun(kConn1, "a"));
    s.begin_attempt(begun(kConn1, "b"));
    s.begin_attempt(begun(kConn1, "c"));
    EXPECT_EQ(s.match_callback(callback(kConn1, "a")).error().number(), 16);
    // A denial ends that attempt only; the other slot is not tried.
    auto denied = s.match_callback(callback(kConn1, "c") + "&error=access_denied");
    EXPECT_EQ(denied.error().auth, AuthError::denied("access_denied"));
    EXPECT_TRUE(s.match_callback(callback(kConn1, "b")));
}

TEST_F(AttemptsTest, WaitingAndSignInPages) {
    s.begin_attempt(begun(kConn1, "s1"));
    // An attempt waits for less than 600 s: at 599 s it still does, and one second later it does
    // not.
    clock.advance(std::chrono::seconds(599));
    EXPECT_TRUE(s.attempt_waiting());
    EXPECT_TRUE(s.judge_login_page(boost::urls::url("https://idp.example.com/x"),
                                   core::auth::NavigationKind::NoCurrentPage, std::nullopt, {}));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(s.attempt_waiting());
    s.forget_attempts();
    // With both slots empty the error is a different one from the 16 given for an unknown state
    // while other attempts are there.
    EXPECT_EQ(s.match_callback(callback(kConn1, "s1")).error().number(), 17);

    // The result is an optional within an optional. The outer one is empty until set_issuer has
    // been called; after that the inner one is empty if no origin was given.
    EXPECT_EQ(s.web_origin(), std::nullopt);
    s.set_issuer(std::nullopt, std::nullopt);
    EXPECT_EQ(s.web_origin(), std::make_optional(std::optional<std::string>()));
}

TEST_F(AttemptsTest, HeldSignInAndCancel) {
    const Moment at{clock.system_now(), clock.steady_now()};
    ASSERT_EQ(s.hold_sign_in("held1", at, CheckGeneration::No, 0), std::nullopt);
    // The flag and the generation come from one call, so they describe the same hold.
    const auto [held, shown] = s.held_state();
    ASSERT_TRUE(held);
    // A new attempt hands the held token back first.
    s.begin_attempt(begun(kConn1, "s1"));
    EXPECT_EQ(handed_back, std::vector<std::string>{"held1"});
    EXPECT_FALSE(s.still_held(CheckGeneration::No, 0));

    auto gen = s.hold_generation();
    ASSERT_EQ(s.hold_sign_in("held2", at, CheckGeneration::Yes, gen), std::nullopt);
    // A Cancel meant for another hold must not touch this one, so the generation has to match
    // exactly.
    EXPECT_EQ(s.cancel_held(gen + 5).kind, CancelOutcome::Kind::NothingToCancel);
    EXPECT_EQ(s.cancel_held(gen).kind, CancelOutcome::Kind::HandedBack);
    EXPECT_EQ(handed_back.back(), "held2");
    // The naming that finishes afterwards finds the hold moved on.
    EXPECT_EQ(s.keep_session({"held2", {"u", std::nullopt, std::nullopt}}, CheckGeneration::Yes, gen, at),
              KeepOutcome::Stale);

    gen = s.hold_generation();
    ASSERT_EQ(s.hold_sign_in("t3", {clock.system_now(), clock.steady_now()}, CheckGeneration::Yes, gen), std::nullopt);
    ASSERT_EQ(s.keep_session({"t3", {"u", std::nullopt, std::nullopt}}, CheckGeneration::Yes, gen,
                             Moment{clock.system_now(), clock.steady_now()}),
              KeepOutcome::Kept);
    // For less than 30 s after the session was kept, a Cancel of its hold still counts and asks
    // for a sign-out. At 29 s it does; the t4 case below shows that 30 s is too late.
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(s.cancel_held(gen + 1).kind, CancelOutcome::Kind::NothingToCancel);
    // The outcome carries the current generation, which is no longer the gen that the Cancel was
    // matched by.
    EXPECT_EQ(s.cancel_held(gen), (CancelOutcome{CancelOutcome::Kind::SignsOut, s.hold_generation()}));
    // The finished hold can be cancelled once; a repeated Cancel finds nothing.
    EXPECT_EQ(s.cancel_held(gen).kind, CancelOutcome::Kind::NothingToCancel);

    gen = s.hold_generation();
    ASSERT_EQ(s.hold_sign_in("t4", {clock.system_now(), clock.steady_now()}, CheckGeneration::Yes, gen), std::nullopt);
    ASSERT_EQ(s.keep_session({"t4", {"u", std::nullopt, std::nullopt}}, CheckGeneration::Yes, gen,
                             Moment{clock.system_now(), clock.steady_now()}),
              KeepOutcome::Kept);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(s.cancel_held(gen).kind, CancelOutcome::Kind::NothingToCancel);

    gen = s.hold_generation();
    // The clock has moved 29 + 30 = 59 s since this moment was taken, which is well within the
    // hold's 300 s.
    ASSERT_EQ(s.hold_sign_in("t5", at, CheckGeneration::Yes, gen), std::nullopt);
    // Dropping follows the same rule as cancelling: with a wrong generation the token stays held,
    // and the next call can still drop it.
    EXPECT_FALSE(s.drop_held_sign_in(CheckGeneration::Yes, gen + 1));
    EXPECT_TRUE(s.drop_held_sign_in(CheckGeneration::Yes, gen));
    EXPECT_FALSE(s.has_held_sign_in());
}

}  // namespace
}  // namespace velto::app::session
