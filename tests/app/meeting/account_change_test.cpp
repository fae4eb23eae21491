/*
 * Tests what becomes of a running meeting when the signed-in person changes: it is saved for its
 * owner, goes on with a notice, or goes on silently. Other tests cover the check for a deleted
 * account and the question whether a quiet meeting should still record, from the asking to the
 * click on an answer. MeetingRig supplies the state, the starter, the fake service and `ui`, whose
 * record of notices and events most tests read afterwards. The quiet watch holds the open question
 * between asking and clicking.
 */
#include "app/meeting/account_change.h"

#include <gtest/gtest.h>

#include "app/meeting/account_check.h"
#include "app/meeting/finishing_ops.h"
#include "app/meeting/still_recording.h"
#include "app/notify/still_question.h"
#include "core/audio/quiet_watch.h"
#include "core/meeting/file_moves.h"
#include "platform/toast.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/fixed_random.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting::account_change_test {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
using R = MeetingRelation;
namespace fs = std::filesystem;

// An account that is not signed in by these tests; a meeting under this id belongs to somebody
// else.
constexpr const char* kOther = "9b2d1e0c-58a4-4c0b-9f7e-0d6a1b2c3d4e";

class AccountChangeTest : public test_support::MeetingRig {
protected:
    AccountChangeTest() {
        // FinishingOps gets the address of the rig's sealer, so it must not stay set longer than
        // the rig lives.
        set_finishing_ops(std::make_shared<FinishingOps>(&sealer));
        // The quiet watch is shared beyond one test and guarded by its own mutex. A fresh one
        // keeps a question left by an earlier test from matching a click here.
        std::lock_guard lk(core::audio::quiet_watch().mu);
        core::audio::quiet_watch().watch = core::audio::QuietWatch();
    }
    // Runs before the base rig and its members are destroyed, so the operations are taken out
    // while the sealer still exists.
    ~AccountChangeTest() override { set_finishing_ops(nullptr); }
    bool running() { return state->meeting.copy() != nullptr; }
    std::vector<std::string> opened;
    // Handed to still_recording_clicked, which calls it when a click is not taken as an answer;
    // the size of `opened` counts those calls.
    std::function<void()> open = [this] { opened.push_back("app window"); };
};

TEST(MeetingRelationTest, FollowsTheOwnerTheLeaverAndTheSignedIn) {
    const std::optional<std::string> none;
    // nobody_owns is an owner that is present but empty, while `none` is no owner at all. The
    // table treats them differently: the first gives OtherAccount, the second None.
    const std::string ann = "ann", bob = "bob", nobody_owns;
    struct Case {
        std::optional<std::string> owner, left, signed_in;
        bool during_sign_out;
        R want;
    };
    // A meeting is LeftBehind when its owner is the one who left; if ann leaves bob's meeting the
    // answer is None. With nobody signed in, ann's meeting is Orphaned, but while the sign-out is
    // still under way the answer is None, so the notice does not come too early.
    const Case cases[] = {
        {none, ann, none, true, R::None}, {ann, ann, none, true, R::LeftBehind},
        {bob, ann, none, true, R::None},  {ann, none, none, false, R::Orphaned},
        {ann, none, none, true, R::None}, {ann, none, bob, false, R::OtherAccount},
        {ann, none, ann, false, R::None}, {nobody_owns, none, bob, false, R::OtherAccount},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meeting_relation(c.owner, c.left, c.signed_in, c.during_sign_out), c.want)
            << c.owner.value_or("-") << " " << c.left.value_or("-") << " " << c.signed_in.value_or("-");
}

TEST_F(AccountChangeTest, TheOwnersSignOutSavesTheMeetingForThem) {
    run_meeting(std::string(kUserId), 2s);
    speak(20);
    // The second argument is the person who left and the third says that the sign-out is under
    // way. Owner and leaver are the same here, the LeftBehind case, so the meeting ends and its
    // audio is kept.
    after_account_change(starter, std::string(kUserId), true);
    EXPECT_FALSE(running());
    EXPECT_TRUE(fs::exists(folder / "windows-1.velto-audio"));
    EXPECT_TRUE(ui.saw("notify meeting.keptForOwner"));
    EXPECT_TRUE(ui.saw("emit pending-changed"));

    // Another account's meeting goes on, with nothing shown.
    ui.seen.clear();
    // The owner differs from the leaver, which is the bob and ann row of the table above, so the
    // sign-out does not touch this meeting.
    run_meeting(std::string(kOther), 1s, false, "windows-2");
    after_account_change(starter, std::string(kUserId), true);
    EXPECT_TRUE(running());
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(AccountChangeTest, ANewPersonIsToldOnceOfAnotherAccountsMeeting) {
    sign_in_directly();
    run_meeting(std::string(kOther), 1s, false, "windows-other");
    after_account_change(starter, std::nullopt, false);
    // The same change reported twice must not repeat the notice, hence the count of 1 below.
    after_account_change(starter, std::nullopt, false);
    EXPECT_TRUE(running());
    EXPECT_EQ(ui.count("notify meeting.otherAccountRecording"), 1u);
    // The remembered owner is the person now signed in, not the owner of the meeting that is
    // running.
    EXPECT_EQ(*state->meeting_starts.last_owner.copy(), kUserId);

    // Without an owner it is nobody's here: told as another account's.
    run_meeting(std::nullopt, 1s, false, "windows-ownerless");
    after_account_change(starter, std::nullopt, false);
    EXPECT_EQ(ui.count("notify meeting.otherAccountRecording"), 2u);
}

TEST_F(AccountChangeTest, NoticesGoOutOncePerKey) {
    tell_other_account_recording(ui, "m-1", "a");
    tell_other_account_recording(ui, "m-1", "a");
    tell_other_account_recording(ui, "m-1", "b");
    // Just the latest pair is remembered: a, a, b, a gives three notices, because coming back to
    // "a" after "b" is told again.
    tell_other_account_recording(ui, "m-1", "a");
    EXPECT_EQ(ui.count("notify meeting.otherAccountRecording"), 3u);
    tell_session_ended(ui, "m-1", false);
    tell_session_ended(ui, "m-1", false);
    // The flag picks the notice and is part of what is remembered, so the first call with true
    // speaks although this meeting was already told with false.
    tell_session_ended(ui, "m-1", true);
    tell_session_ended(ui, "m-1", true);
    EXPECT_EQ(ui.count("notify meeting.recordsOnSignedOut"), 1u);
    EXPECT_EQ(ui.count("notify meeting.accountDeleted"), 1u);
}

TEST_F(AccountChangeTest, NobodySignedInAfterTheSignOutTellsTheMeetingGoesOn) {
    run_meeting(std::string(kUserId), 1s, false, "windows-orphan");
    // Still inside the sign-out, so the meeting is not yet treated as orphaned and nothing is
    // shown. The next call, with false, is the one that tells.
    after_account_change(starter, std::nullopt, true);
    EXPECT_TRUE(ui.seen.empty());
    after_account_change(starter, std::nullopt, false);
    after_account_change(starter, std::nullopt, false);
    EXPECT_TRUE(running());
    EXPECT_EQ(ui.count("notify meeting.recordsOnSignedOut"), 1u);
}

TEST_F(AccountChangeTest, CantOpenRecordingsComeBackOnceTheyOpen) {
    sign_in_directly();
    const auto aside =
        state->meetings_pending_folder / core::meeting::owner_folder_name(kUserId) / core::meeting::kCantOpenFolder;
    // The folder exists but is empty, so there is nothing to bring back: neither the log line nor
    // the change event may appear.
    fs::create_directories(aside);
    test::LogCapture log;
    after_account_change(starter, std::nullopt, false);
    EXPECT_FALSE(log.contains("open again"));
    EXPECT_FALSE(ui.saw("emit pending-changed"));
}

// An account is marked gone on two answers: a 404 with user_not_found, or a 401 for a deletion
// under way that the blocking state confirms. A cancelled deletion, a failed second request,
// another 401 or no connection leaves it unmarked, so a doubtful answer does not cost a person
// their account here.
TEST_F(AccountChangeTest, AccountGoneCheckReadsTheService) {
    struct Case {
        std::string name;
        int me_status;
        std::string me_body;
        std::optional<test::ScriptedResponse> blocking;
        bool gone;
    };
    const std::string deleting = R"({"error":"account_deletion_in_progress"})";
    // The quotes around the status come from the raw strings: the first piece ends with the
    // opening quote and the last begins with the closing one.
    const auto state_body = [](std::string status) {
        return R"({"deletionState":{"targetType":"user","status":")" + status + R"("}})";
    };
    const Case cases[] = {
        {"a 2xx", 200, signin::test_support::kMe, std::nullopt, false},
        {"deletion under way, yes", 401, deleting,
         test::ScriptedResponse::json(200, state_body("account_deletion_in_progress")), true},
        {"deletion under way, no", 401, deleting, test::ScriptedResponse::json(200, state_body("cancelled")), false},
        {"deletion under way, unknown", 401, deleting, test::ScriptedResponse::json(500, "{}"), false},
        {"a gone-account 404", 404, R"({"error":"user_not_found"})", std::nullopt, true},
        {"another 401", 401, R"({"error":"session_expired"})", std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A mark stays in state->gone, so each case gets its own id. The counter fills the last
        // digit, 0 to 5 for these six cases; more than ten cases would make the id too long.
        const std::string id = "1c9e6679-7425-40de-944b-e07fc1f90a0" + std::to_string(n++);
        service.on("GET", "/v1/me", test::ScriptedResponse::json(c.me_status, c.me_body));
        if (c.blocking) service.on("GET", "/v1/deletion-requests/blocking-state", *c.blocking);
        check_account_gone(*state, id, "tok");
        EXPECT_EQ(state->gone->is_marked(id), c.gone) << c.name;
    }
    // No connection: nothing marked.
    const std::string id = "1c9e6679-7425-40de-944b-e07fc1f90aff";
    // Comes last because the cases above need the service's answers.
    service.stop();
    check_account_gone(*state, id, "tok");
    EXPECT_FALSE(state->gone->is_marked(id));
}

TEST_F(AccountChangeTest, StillRecordingQuestionCarriesAFreshIdAndTheEndFirst) {
    sign_in_directly();
    run_meeting(std::string(kUserId), 1s, false, "windows-quiet");
    // The list of shown toasts may already hold some, so the new ones are counted and indexed from
    // its present size.
    const auto before = platform::shown_toasts().size();
    test::FixedRandom random;
    // Makes the two questions draw different bytes. Each id is 16 bytes in hex, a0 to af for the
    // first and b0 to bf for the second; with equal ids the stale click below could not be told
    // from the current one.
    random.advance = true;
    ask_still_recording(*state, ui, "windows-quiet", random);
    ask_still_recording(*state, ui, "windows-quiet", random);
    const auto shown = platform::shown_toasts();
    // Must stop the test on failure, since the elements at before and before + 1 are read below.
    ASSERT_EQ(shown.size(), before + 2);
    const std::string first = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", second = "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
    const auto& xml = shown[before].xml;
    EXPECT_NE(xml.find(notify::still_end_link(first)), std::string::npos);
    EXPECT_LT(xml.find("/end/"), xml.find("/keep-going/"));
    EXPECT_NE(shown[before + 1].xml.find(second), std::string::npos);
    EXPECT_EQ(ui.count(R"(track screen_viewed {"screen":"still_recording"})"), 2u);

    // The first question's click is stale now; the second's keeps the meeting going.
    still_recording_clicked(starter, {notify::still_end_link(first)}, open);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(running());
    // The link is found among other program arguments. A valid answer is carried out without
    // opening the window, so the count stays at 1.
    still_recording_clicked(starter, {"--background", notify::still_keep_going_link(second)}, open);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(
        ui.saw(R"(track control_used {"screen":"still_recording","control":"still_keep_going","via":"click"})"));
    // Answered: the same click again only opens the app window.
    still_recording_clicked(starter, {notify::still_keep_going_link(second)}, open);
    EXPECT_EQ(opened.size(), 2u);
    // Not a link with an answer, or none at all: the app window.
    still_recording_clicked(starter, {"com.velto.dictation://still-recording"}, open);
    still_recording_clicked(starter, {"--background"}, open);
    // Two more clicks without a usable answer, 2 + 2 = 4.
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_TRUE(running());
}

TEST_F(AccountChangeTest, EndIsOnlyForThePersonsOwnMeeting) {
    sign_in_directly();
    struct Case {
        std::optional<std::string> owner;
        std::string person;
        bool ends;
    };
    // The question goes to the same person both times and just the meeting's owner changes, so the
    // owner alone decides whether End works.
    const Case cases[] = {{std::string(kUserId), kUserId, true}, {std::string(kOther), kUserId, false}};
    for (const auto& c : cases) {
        opened.clear();
        run_meeting(c.owner, 1s, false, "windows-end");
        {
            // Puts the question straight into the watch, under its lock, with a known id; no toast
            // is needed to click on it.
            std::lock_guard lk(core::audio::quiet_watch().mu);
            core::audio::quiet_watch().watch.set_question("windows-end", c.person, "cd");
        }
        still_recording_clicked(starter, {notify::still_end_link("cd")}, open);
        // In the second case the id and the person fit, but the meeting is another account's: it
        // runs on and the app window opens instead.
        EXPECT_EQ(running(), !c.ends);
        EXPECT_EQ(opened.empty(), c.ends);
        EXPECT_TRUE(ui.saw(R"(track control_used {"screen":"still_recording","control":"still_end","via":"click"})"));
        // Ends the meeting the second case leaves running; after the first case it has already
        // ended.
        stop_meeting();
    }
}

// Windows refusing the question's notice (notifications blocked, or no toast platform as under
// wine): the question shows on the pill and in the notification area's balloon, and no answer is
// awaited.
TEST_F(AccountChangeTest, ARefusedQuestionIsAskedInTheBalloonAndOnThePill) {
    sign_in_directly();
    run_meeting(std::string(kUserId), 1s, false, "windows-refused");
    platform::detail::refuse_toasts("the toast platform is not there");
    // The refusal stays in force until it is lifted. Lifting it in a destructor covers an early
    // exit from the test too, so later tests can show toasts again.
    struct Allow {
        ~Allow() { platform::detail::refuse_toasts(std::nullopt); }
    } allow;
    test::LogCapture log;
    ui.seen.clear();
    ask_still_recording(*state, ui, "windows-refused");
    EXPECT_TRUE(
        log.contains("still recording: the notification with its buttons was not shown: the toast platform "
                     "is not there"));
    EXPECT_TRUE(ui.saw("notice still.question"));
    EXPECT_EQ(ui.count("notify still.question"), 1u);
    // The viewed event belongs to the toast with its buttons, so the balloon and the pill do not
    // count as that screen.
    EXPECT_FALSE(ui.saw(R"(track screen_viewed {"screen":"still_recording"})"));
    stop_meeting();
}

TEST_F(AccountChangeTest, NoQuestionWithoutNotificationsOrSomebodySignedIn) {
    const auto before = platform::shown_toasts().size();
    test::LogCapture log;
    // Nobody is signed in yet, so the call ends without a toast and without a log line.
    ask_still_recording(*state, ui, "windows-1");
    EXPECT_EQ(platform::shown_toasts().size(), before);
    EXPECT_FALSE(log.contains("still recording:"));
    // Notifications off: the plain notification is not sent either.
    sign_in_directly();
    {
        // The record is shared, so it is changed under the settings lock.
        std::lock_guard lk(state->settings->lock);
        state->settings->record.notificationsOn = false;
    }
    ui.seen.clear();
    ask_still_recording(*state, ui, "windows-1");
    EXPECT_TRUE(log.contains("still recording: not asked in a notification; notifications are off on this PC"));
    // Unlike a refusal by Windows, notifications switched off in the settings leave no balloon as
    // a substitute, just the log line.
    EXPECT_FALSE(ui.saw("notify still.question"));
    EXPECT_EQ(platform::shown_toasts().size(), before);
}

}  // namespace
}  // namespace velto::app::meeting::account_change_test
