/*
 * Checks the updater's decisions as plain values, mostly in tables, without a network or a real
 * installer. The found release, the kept download and a few flags give the offer; the state adds
 * whether running work blocks an install. A set of facts about running work decides busy, blocked
 * and the message that stands in the way. The kept download changes hands through return values,
 * and a two-line note tells the next start whether the install went through.
 */
#include "app/updater/update_state.h"

#include <gtest/gtest.h>

namespace velto::app::updater::update_state_test {
namespace {

// The address and the signature are the same for each release, so only the version tells two of
// them apart.
AppRelease release(std::string version) {
    return {std::move(version), boost::urls::url("https://u.example/i.exe"), "sig"};
}

TEST(UpdaterState, TheOfferAndTheStateFollowTheSlotsAndFlags) {
    struct Case {
        std::string name;
        // The release that was found and the version whose installer is already downloaded; they
        // may differ.
        std::optional<std::string> available, kept;
        bool busy = false, download_failed = false, retry_mark = false, blocked = false;
        UpdateOffer offer;
        UpdateState state;
    };
    // A kept download makes the offer Ready only if its version is the one found: 1.0.5 kept with
    // 1.0.6 found is merely Available. The retry mark gives Failed only with an update found, no
    // download running and nothing blocking. Blocked wins over both Ready and Failed.
    const std::vector<Case> cases = {
        {"nothing found", {}, {}, false, false, false, false, UpdateOffer::None, UpdateState::None},
        {"a kept download of it", "1.0.5", "1.0.5", false, false, false, false, UpdateOffer::Ready, UpdateState::Ready},
        {"ready while a meeting records", "1.0.5", "1.0.5", false, false, false, true, UpdateOffer::Ready,
         UpdateState::Blocked},
        {"a kept download of another version", "1.0.6", "1.0.5", false, false, false, false, UpdateOffer::Available,
         UpdateState::None},
        {"downloading", "1.0.5", {}, true, false, true, false, UpdateOffer::Working, UpdateState::None},
        {"failed download", "1.0.5", {}, false, true, false, false, UpdateOffer::DownloadFailed, UpdateState::None},
        {"failed with the retry mark",
         "1.0.5",
         {},
         false,
         true,
         true,
         false,
         UpdateOffer::DownloadFailed,
         UpdateState::Failed},
        {"retry mark while blocked",
         "1.0.5",
         {},
         false,
         false,
         true,
         true,
         UpdateOffer::Available,
         UpdateState::Blocked},
        {"retry mark without an update", {}, {}, false, false, true, false, UpdateOffer::None, UpdateState::None},
    };
    for (const auto& c : cases) {
        UpdaterState s;
        if (c.available) s.set_available(release(*c.available));
        // The call hands back the download it replaces; the slot of a fresh state is empty, so
        // there is nothing to look after.
        if (c.kept) (void)s.keep_ready_update({release(*c.kept), "installer"});
        s.update_busy = c.busy;
        s.last_download_failed = c.download_failed;
        s.offer_download_page = c.retry_mark;
        EXPECT_EQ(s.offer(), c.offer) << c.name;
        // The block is passed in and not stored in the state, so the offer stays Ready during a
        // meeting while the state turns to Blocked.
        EXPECT_EQ(update_state(s, c.blocked), c.state) << c.name;
    }
}

TEST(UpdaterState, TheReadySlotGivesItsDownloadOnlyForItsVersion) {
    UpdaterState s;
    // An empty result means that no earlier download was replaced.
    EXPECT_FALSE(s.keep_ready_update({release("1.0.5"), "five"}));
    // Asking for another version gives nothing and leaves the slot filled, as the take of 1.0.5
    // below shows.
    EXPECT_FALSE(s.take_ready_update("1.0.6"));
    // The kept download is of the version to spare, so nothing is dropped.
    EXPECT_FALSE(s.drop_ready_unless("1.0.5"));
    const auto taken = s.take_ready_update("1.0.5");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->installer, "five");
    // The take above emptied the slot; a download is given out once.
    EXPECT_FALSE(s.take_any_ready_update());
    (void)s.keep_ready_update({release("1.0.5"), "five"});
    // What is replaced or dropped comes back, so that its file can go.
    EXPECT_EQ(s.keep_ready_update({release("1.0.6"), "six"})->installer, "five");
    // Without a version to spare, whatever is kept is dropped.
    EXPECT_EQ(s.drop_ready_unless(std::nullopt)->installer, "six");
    EXPECT_FALSE(s.take_any_ready_update());
}

TEST(UpdaterState, TheHomeAnswerCarriesTheRunningVersionOnce) {
    UpdaterState s;
    s.now_runs_version.set("1.0.5");
    EXPECT_EQ(state_for_home(s, false).json(), R"({"state":"none","version":null,"updated":"1.0.5"})");
    // The first answer used up the updated version, so the key is now left out altogether, whereas
    // a version that is not there is written as null.
    EXPECT_EQ(state_for_home(s, false).json(), R"({"state":"none","version":null})");
    s.set_available(release("1.0.6"));
    s.keep_ready_update({release("1.0.6"), "six"});
    EXPECT_EQ(state_for_home(s, false).json(), R"({"state":"ready","version":"1.0.6"})");
    // A block changes only the state; the version is still told.
    EXPECT_EQ(state_for_home(s, true).json(), R"({"state":"blocked","version":"1.0.6"})");
}

TEST(UpdaterState, BlockersBusyAndBlockedReadWhatRuns) {
    struct Case {
        std::string name;
        WorkFacts facts;
        bool busy, blocked;
        std::optional<std::string_view> blocker;
    };
    // Starts from the default facts, in which nothing runs, so a row shows the effect of just what
    // it changes.
    const auto with = [](auto change) {
        WorkFacts f;
        change(f);
        return f;
    };
    // The three answers are separate. A recording blocks without being busy, the held voice-edit
    // key in phase 1 is busy without blocking, and a kept take or a meeting only in memory does
    // neither, yet still stands in the way of an install.
    const std::vector<Case> cases = {
        {"nothing runs", {}, false, false, std::nullopt},
        {"a meeting records", with([](WorkFacts& f) { f.running_meeting = "m1"; }), false, true, "update.meetingFirst"},
        {"the recorder records", with([](WorkFacts& f) { f.recorder_recording = true; }), false, true,
         "update.meetingFirst"},
        {"a recorder take waits", with([](WorkFacts& f) { f.recorder_take_waiting = true; }), false, true,
         "update.meetingFirst"},
        {"a dictation starts", with([](WorkFacts& f) { f.dictations_starting = 1; }), true, true, "error.busy"},
        {"a take is processed", with([](WorkFacts& f) { f.take_lock_held = true; }), true, true, "error.busy"},
        {"a voice edit is in flight", with([](WorkFacts& f) { f.voice_edits_in_flight = 1; }), true, true,
         "error.busy"},
        {"a voice edit runs", with([](WorkFacts& f) { f.voice_edit_running = true; }), true, true, "error.busy"},
        {"the voice-edit key is held", with([](WorkFacts& f) { f.voice_edit_key_phase = 1; }), true, false,
         "error.busy"},
        {"the voice-edit key phase 2", with([](WorkFacts& f) { f.voice_edit_key_phase = 2; }), false, false,
         std::nullopt},
        {"the kept take is mine", with([](WorkFacts& f) { f.kept_take_is_mine = true; }), false, false,
         "update.keptTakeFirst"},
        {"a meeting only in memory", with([](WorkFacts& f) { f.any_saving = true; }), false, false,
         "meeting.onlyInMemory"},
        {"a meeting beats the rest", with([](WorkFacts& f) {
             // All three facts have a message of their own and the meeting's wins, while the two
             // starting dictations still make the answer busy.
             f.any_saving = true;
             f.dictations_starting = 2;
             f.running_meeting = "m1";
         }),
         true, true, "update.meetingFirst"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(busy(c.facts), c.busy) << c.name;
        EXPECT_EQ(blocked(c.facts), c.blocked) << c.name;
        EXPECT_EQ(install_blocker(c.facts), c.blocker) << c.name;
    }
}

TEST(UpdaterState, ThePendingNoteTellsWhetherTheInstallWentThrough) {
    using Kind = NoteOutcome::Kind;
    struct Case {
        std::optional<std::string> note;
        std::string running;
        NoteOutcome want;
    };
    // The first line is the version that was running, the second the one to be installed. Running
    // the second means Updated; still running the first means NotThrough. Blanks and carriage
    // returns around a version are ignored. A note that is missing or has a blank first line gives
    // the default outcome, even if its second line names a version.
    const std::vector<Case> cases = {
        {note_text("1.0.4", "1.0.5"), "1.0.5", {Kind::Updated, "1.0.5"}},
        {note_text("1.0.4", "1.0.5"), "1.0.4", {Kind::NotThrough, ""}},
        {"1.0.4\r\n1.0.5\n", "1.0.4", {Kind::NotThrough, ""}},
        {"1.0.4\r\n1.0.5\n", "1.0.5", {Kind::Updated, "1.0.5"}},
        {"  1.0.4 \t\n1.0.5\n", "1.0.4", {Kind::NotThrough, ""}},
        {"1.0.4", "1.0.4", {Kind::NotThrough, ""}},
        {"", "1.0.4", {}},
        {" \n1.0.5\n", "1.0.4", {}},
        {std::nullopt, "1.0.4", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(note_outcome(c.note, c.running), c.want) << c.note.value_or("(none)") << " read by " << c.running;
    // Two versions of five characters each leave two characters for line ends: 5 + 5 + 2 = 12.
    EXPECT_EQ(note_text("1.0.4", "1.0.5").size(), 12u);
}

}  // namespace
}  // namespace velto::app::updater::update_state_test
