/*
 * Drives a sign-in from the browser's callback to a stored session, and a sign-out from the
 * running session to wiped data, against a fake service and a temporary folder. A callback needs
 * an attempt begun before it; its token is exchanged, the person is looked up, and the result is
 * classified into what the interface shows. A sign-out leaves marker files for steps that did not
 * finish, and the tests plant such markers to check that a later start completes the work. The
 * sign-out lock is shared by the process, so two sign-outs run one after the other.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/signin/cut_off.h"
#include "app/signin/session_change.h"
#include "app/signin/sign_in_callback.h"
#include "app/signin/sign_out.h"
#include "app/state/app_state.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "core/store/sign_out_markers.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SignInError;
using test::ScriptedResponse;

using namespace test_support;

TEST(RecentCallbacksTest, AnAddressRunsOnceUntilEightOthersCameAfterIt) {
    RecentCallbacks recent;
    EXPECT_TRUE(recent.accept("velto://a"));
    EXPECT_FALSE(recent.accept("velto://a"));
    EXPECT_TRUE(recent.accept("velto://A"));  // byte for byte
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(recent.accept("velto://" + std::to_string(i)));
    EXPECT_FALSE(recent.accept("velto://a"));  // seven came after it
    EXPECT_TRUE(recent.accept("velto://7"));   // the eighth pushes it out
    EXPECT_TRUE(recent.accept("velto://a"));
}

TEST(CallbackHandlingTest, EveryResultIsHandledAsTheTableSays) {
    using H = CallbackHandling;
    // The four kinds of result the table tells apart: success, a link that is not this program's,
    // no attempt waiting, and any other error, here an unavailable service.
    const std::expected<void, SignInError> ok;
    const std::expected<void, SignInError> foreign = std::unexpected(SignInError(SignInError::Own::NotFromThisApp));
    const std::expected<void, SignInError> none = std::unexpected(SignInError(SignInError::Own::NoAttemptWaiting));
    const std::expected<void, SignInError> other =
        std::unexpected(SignInError(session::AuthError::service_unavailable("x")));
    struct Case {
        const std::expected<void, SignInError>* result;
        bool signed_in;
        AtStart at_start;
        bool held;
        H want;
    };
    // Success and a foreign link are decided by the result alone, whatever the other columns say.
    // With no attempt waiting, being signed in comes first, then whether the link came at start,
    // and then a held sign-in turns Failure into Held. For other errors the held sign-in decides
    // between those two.
    const Case cases[] = {
        {&ok, false, AtStart::No, true, H::Success},           {&foreign, false, AtStart::Yes, true, H::Ignored},
        {&none, true, AtStart::Yes, true, H::IgnoredSignedIn}, {&none, false, AtStart::No, true, H::Ignored},
        {&none, false, AtStart::Yes, false, H::Failure},       {&none, false, AtStart::Yes, true, H::Held},
        {&other, true, AtStart::No, false, H::Failure},        {&other, false, AtStart::No, true, H::Held},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(*c.result, c.signed_in ? state::SignedIn::Yes : state::SignedIn::No, c.at_start,
                           c.held ? HeldSignIn::Yes : HeldSignIn::No),
                  c.want);
}

TEST_F(SignInFlowTest, ACallbackBecomesAStoredSession) {
    // The mark of an earlier chosen sign-out, which a completed sign-in has to remove.
    std::ofstream(dir / "signed-out-by-choice").close();
    // Without a waiting attempt the callback would be ignored before any exchange.
    begin();
    service.on("POST", kExchangePath, ScriptedResponse::json(200, R"({"sessionToken":"tok"})"));
    service.on("GET", "/v1/me", ScriptedResponse::json(200, kMe));

    EXPECT_EQ(finish_sign_in(*state, callback("c1"), AtStart::No, ui), CallbackHandling::Success);
    EXPECT_EQ(state->session->token(), "tok");
    // A second session object built over the same store sees the person, so the sign-in would
    // survive a restart.
    EXPECT_EQ(make_session()->signed_in_user()->email, "ann@velto.test");  // kept in the credential store
    EXPECT_FALSE(fs::exists(dir / "signed-out-by-choice"));
    // The whole list is compared, so the order counts: the session change is announced first, and
    // "signed in" comes last, once the tray and the history have been told.
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"event session-changed", "tray menu", "event history-changed",
                                                 "track signin_completed", "signed in"}));
    const auto exchange = service.requests_to("POST", kExchangePath);
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find(R"("requestState":"rs")"), std::string::npos);

    // The attempt is used up: the same link again is ignored while signed in.
    velto::test::LogCapture logs;
    ui.seen.clear();
    EXPECT_EQ(finish_sign_in(*state, callback("c1"), AtStart::No, ui), CallbackHandling::IgnoredSignedIn);
    EXPECT_TRUE(logs.contains("sign-in callback ignored: already signed in"));
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(SignInFlowTest, FailuresAreShownOnlyWhenTheyBelongToThisRun) {
    velto::test::LogCapture logs;
    // No attempt, nobody signed in: ignored for a link of the running program, shown for one at start.
    EXPECT_EQ(finish_sign_in(*state, callback("a"), AtStart::No, ui), CallbackHandling::Ignored);
    EXPECT_TRUE(logs.contains("sign-in callback ignored"));
    EXPECT_TRUE(ui.seen.empty());
    // At start the link is the reason the program was opened, so silence would leave the person
    // without an explanation.
    EXPECT_EQ(finish_sign_in(*state, callback("b"), AtStart::Yes, ui), CallbackHandling::Failure);
    EXPECT_TRUE(logs.contains("sign-in: no sign-in attempt is waiting"));
    EXPECT_TRUE(ui.saw("home"));
    EXPECT_TRUE(ui.saw("notify no sign-in attempt is waiting"));

    // An exchange answer without a session token.
    begin();
    // The status is 200 but the token is a number, so the answer is refused as malformed and no
    // session is made.
    service.on("POST", kExchangePath, ScriptedResponse::json(200, R"({"sessionToken":5})"));
    ui.seen.clear();
    EXPECT_EQ(finish_sign_in(*state, callback("c"), AtStart::No, ui), CallbackHandling::Failure);
    EXPECT_TRUE(logs.contains("malformed callback response"));
    EXPECT_EQ(ui.seen.back(), "tray menu");
    EXPECT_FALSE(state->session->is_signed_in());
}

TEST_F(SignInFlowTest, AnUnnamedSignInIsHeldAndSettledLater) {
    velto::test::LogCapture logs;
    begin();
    service.on("POST", kExchangePath, ScriptedResponse::json(200, R"({"sessionToken":"held"})"));
    // The exchange gives a token, but the lookup of the person fails. The token is good and the
    // attempt is spent, so the sign-in is held instead of being thrown away.
    service.on("GET", "/v1/me", ScriptedResponse::json(503, "{}"));
    EXPECT_EQ(finish_sign_in(*state, callback("h"), AtStart::No, ui), CallbackHandling::Held);
    EXPECT_TRUE(logs.contains("sign-in: held until the server can name the person"));
    EXPECT_TRUE(ui.saw("event session-changed"));
    EXPECT_FALSE(ui.saw("event pending-changed"));
    EXPECT_TRUE(state->session->has_held_sign_in());
}

TEST_F(SignInFlowTest, SignOutWipesThePersonAndRevokesTheToken) {
    sign_in_directly();
    // Opened so that the folder and its owner file exist; otherwise their absence after the
    // sign-out would prove nothing.
    ASSERT_TRUE(state->read_store->open_for(kUserId, [] {}));
    ASSERT_TRUE(fs::exists(dir.path() / "read-store" / "owner.bin"));
    {
        // The lock guards the settings record. The block ends before sign_out, which changes the
        // same record.
        std::lock_guard lk(state->settings->lock);
        core::settings::set_voice_edit_answers(state->settings->record, kUserId, {true, true, false, false});
        ASSERT_TRUE(core::settings::save(state->settings->record, state->settings_path));
    }
    velto::test::LogCapture logs;
    sign_out(*state, ui);

    EXPECT_FALSE(state->session->is_signed_in());
    // Checked through a new session object, because the running one could be signed out while the
    // stored credential remained.
    EXPECT_FALSE(make_session()->is_signed_in());  // gone from the credential store
    EXPECT_EQ(revoked(), std::vector<std::string>{"tok"});
    // The server took the token, so nothing is left to retry. The two markers are gone for the
    // same reason: they stand for steps still to be done.
    EXPECT_TRUE(waiting().empty());
    EXPECT_FALSE(fs::exists(dir.path() / core::store::kSignOutWipeMarker));
    EXPECT_FALSE(fs::exists(dir.path() / core::store::kSignOutSettingsMarker));
    // This mark outlives the sign-out on purpose, as the next sign-in reads it to ask for a fresh
    // login.
    EXPECT_TRUE(chosen_sign_out(dir.path() / kChosenSignOutMark));
    EXPECT_FALSE(core::settings::mentions_account(state->settings->record, kUserId));
    // Loaded again from the file: the entry has to be gone from the disk as well as from memory.
    EXPECT_FALSE(core::settings::mentions_account(core::settings::load(state->settings_path).first, kUserId));
    // The person's sealed copies are gone from the disk, not only closed.
    EXPECT_FALSE(state->read_store->owner());
    EXPECT_FALSE(fs::exists(dir.path() / "read-store"));
    EXPECT_FALSE(state->sign_out_running);
    EXPECT_EQ(sign_outs_under_way(), 0u);
    EXPECT_EQ(ui.seen.front(), "track signout_done");
    EXPECT_TRUE(ui.saw(std::string("clear ") + kUserId));
    EXPECT_TRUE(ui.saw("event session-changed"));

    // Nobody signed in and the lock free: every step runs again, without a token to revoke.
    ui.seen.clear();
    sign_out(*state, ui);
    // Still the one token from the first sign-out. The interface is told to clear with "-" in
    // place of a person's id.
    EXPECT_EQ(revoked().size(), 1u);
    EXPECT_TRUE(ui.saw("clear -"));
    EXPECT_FALSE(fs::exists(dir.path() / core::store::kSignOutWipeMarker));
}

TEST_F(SignInFlowTest, ATokenTheServerCouldNotTakeWaitsOnTheList) {
    // The server fails to revoke the token, so it is written to the waiting list with the first
    // try already counted.
    service.on("POST", kSignOutPath, ScriptedResponse::json(500, "{}"));
    sign_in_directly("late");
    sign_out(*state, ui);
    const auto list = waiting();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].token, "late");
    EXPECT_EQ(list[0].tries, 1u);
}

TEST_F(SignInFlowTest, SettingsThatCannotBeSavedListTheAccountOnce) {
    std::ofstream(dir / "blocker").close();
    // The parent of this path is a regular file, so each save fails, for any user and on any
    // platform.
    state->settings_path = dir / "blocker" / "settings.json";  // under a file: never saved
    velto::test::LogCapture logs;
    // Two failed sign-outs of the same person must leave the id in the marker once; the text is
    // compared whole, so a second line would fail.
    for (int i = 0; i < 2; ++i) {
        sign_in_directly();
        sign_out(*state, ui);
    }
    EXPECT_TRUE(logs.contains("settings: "));
    std::ifstream in(dir.path() / core::store::kSignOutSettingsMarker);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, kUserId);
}

TEST_F(SignInFlowTest, ASecondSignOutWaitsAndEndsWhenTheFirstSignedOut) {
    sign_in_directly();
    velto::test::LogCapture logs;
    // The test holds the lock in the role of the first sign-out.
    std::unique_lock held(sign_out_lock());
    std::thread second([&] { sign_out(*state, ui); });
    // The session ends only once the second one waits for the lock (a busy machine may start it late).
    const bool waits = velto::test::eventually(
        [&] { return logs.contains("sign-out: another one is under way; this one waits for it"); });
    // Ended before the lock is released, so the second sign-out, once it gets the lock, finds
    // nobody signed in and stops without touching anything.
    state->session->end_locally();
    held.unlock();
    second.join();
    // Asserted after the join: leaving the test with the thread still joinable would end the whole
    // process.
    ASSERT_TRUE(waits);
    EXPECT_TRUE(logs.contains("sign-out: another one ran first, and nobody is signed in"));
    EXPECT_TRUE(ui.seen.empty());
    // The second sign-out did no work, so it does not record a choice to sign out either.
    EXPECT_FALSE(fs::exists(dir.path() / kChosenSignOutMark));
}

TEST_F(SignInFlowTest, ACutOffSignOutIsFinishedAtTheNextStart) {
    velto::test::LogCapture logs;
    const auto wipe = dir.path() / core::store::kSignOutWipeMarker;
    // Binary, so that the line ends and the byte 0xff reach the file unchanged.
    const auto write = [&](std::string_view text) { std::ofstream(wipe, std::ios::binary) << text; };
    struct Case {
        std::string text;
        bool signed_in;
        std::string line;
    };
    // A blank marker and one that is not an id name nobody, so nothing may be wiped. With the
    // person still signed in, the sign-out never got far enough and the marker is just dropped.
    // The last case has a line end after the id, which must not stop it from being recognised.
    const Case cases[] = {
        {" \r\n ", false,
         "sign-out: a cut-off sign-out's marker does not say whose (names nobody); removed, nothing wiped"},
        {"\xff", false, "(not an id)"},
        {kUserId, true, "sign-out: cut off before the session went; the person is still signed in"},
        {std::string(kUserId) + "\n", false, "sign-out: cut off by the last run; its wipe is finished now"},
    };
    for (const auto& c : cases) {
        if (c.signed_in) sign_in_directly();
        {
            std::lock_guard lk(state->settings->lock);
            // Planted again for each case, so that there is an entry to lose or to keep.
            core::settings::set_voice_edit_answers(state->settings->record, kUserId, {true, true, false, false});
        }
        write(c.text);
        finish_cut_off_sign_out(*state);
        EXPECT_TRUE(logs.contains(c.line)) << c.line;
        // The marker goes in every case, also when it is unusable, or each later start would deal
        // with it again.
        EXPECT_FALSE(fs::exists(wipe));
        // Only the finished wipe takes the person's settings entries.
        EXPECT_EQ(core::settings::mentions_account(state->settings->record, kUserId),
                  c.signed_in || c.text != kUserId + std::string("\n"));
        // The next case needs nobody signed in, or its marker would be taken for a sign-out cut
        // off too early.
        if (c.signed_in) state->session->end_locally();
    }
    finish_cut_off_sign_out(*state);  // no marker: nothing
}

// The person's failed takes kept for another try go with the sign-out, also with one cut off and
// finished at the next start; the takes waiting for consent stay.
TEST_F(SignInFlowTest, FailedTakesGoWithTheSignOut) {
    // Takes lie in a folder of their own for each person, below the held folder.
    const auto folder = core::dictation_held::person_folder(core::dictation_held::held_folder(dir.path()), kUserId);
    fs::create_directories(folder);
    const auto plant = [&] {
        // Two takes for another try and one waiting for consent; the file ending alone tells them
        // apart.
        for (const char* name : {"5-100.velto-retry", "7-100.velto-retry", "6-100.velto-audio"})
            std::ofstream(folder / name) << "sealed";
    };
    plant();
    sign_in_directly();
    sign_out(*state, ui);
    EXPECT_FALSE(fs::exists(folder / "5-100.velto-retry"));
    EXPECT_FALSE(fs::exists(folder / "7-100.velto-retry"));
    EXPECT_TRUE(fs::exists(folder / "6-100.velto-audio"));

    // Nobody is signed in by now, so the marker's id is the only thing that says whose failed
    // takes to remove.
    plant();
    std::ofstream(dir.path() / core::store::kSignOutWipeMarker, std::ios::binary) << kUserId;
    finish_cut_off_sign_out(*state);
    EXPECT_FALSE(fs::exists(folder / "5-100.velto-retry"));
    EXPECT_TRUE(fs::exists(folder / "6-100.velto-audio"));
}

TEST_F(SignInFlowTest, OwedSettingsRemovalsAreMadeOnceTheSettingsSave) {
    {
        std::lock_guard lk(state->settings->lock);
        core::settings::set_voice_edit_answers(state->settings->record, kUserId, {true, true, false, false});
    }
    // Blank lines around the ids are skipped, and "other" has no entries to remove. Neither keeps
    // the marker from being deleted once the settings are saved.
    std::ofstream(dir.path() / core::store::kSignOutSettingsMarker) << "\n" << kUserId << "\n\nother";
    remove_owed_settings(*state);
    EXPECT_FALSE(core::settings::mentions_account(state->settings->record, kUserId));
    EXPECT_FALSE(fs::exists(dir.path() / core::store::kSignOutSettingsMarker));
}

}  // namespace
}  // namespace velto::app::signin
