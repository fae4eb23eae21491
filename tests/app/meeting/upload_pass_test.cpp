/*
 * Runs upload passes over sealed files and audio held in memory, and checks which recordings are
 * handed on, in what order, and why the others wait. SeenFinishes notes each hand-over in place of
 * an upload, so nothing leaves the folder and a second pass meets the same recordings. Tests start
 * a pass through pass(), or through pending_tick, which reaches the same fake by way of
 * set_finishing_ops. The origin of a pass matters throughout: background passes respect waits and
 * metered networks, while those a person asked for go ahead.
 */
#include "app/meeting/upload_pass.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/meeting/lists.h"
#include "platform/sim/pc_state.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"

namespace velto::app::meeting::upload_pass_test {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
namespace fs = std::filesystem;
namespace cm = core::meeting;
using Names = std::vector<std::string>;

// The finishes a pass hands out, in order, each answering as told.
class SeenFinishes final : public FinishingOps {
public:
    using FinishingOps::FinishingOps;
    Names finished;
    std::string stop_at;
    // Borrowed from the fixture and read without a check, so it must be set before upload_pending
    // is called.
    const FinishContext* cx = nullptr;
    // Runs the real pass with this object as its finisher, so passes started by the periodic task
    // are noted in the same list.
    void upload_pending(state::AppState&, PassOrigin origin, cm::RetryConfirmation* retry) override {
        upload_pass(*cx, *this, origin, retry);
    }
    // The claim is taken by value, so it is released on return and the recording is free for the
    // next pass.
    bool finish_recording(state::AppState&, const cm::PendingMeeting& record,
                          const std::variant<fs::path, WavAudio>& audio, cm::RecordingClaim claim, PassOrigin,
                          cm::RetryConfirmation*) override {
        EXPECT_EQ(claim.id(), record.client_recording_id);
        finished.push_back((std::holds_alternative<WavAudio>(audio) ? "memory " : "file ") +
                           record.client_recording_id);
        // A false answer tells the pass to stop, leaving the recordings after this one untouched.
        return record.client_recording_id != stop_at;
    }
};

class PassTest : public test_support::MeetingRig {
protected:
    PassTest() {
        sign_in_directly();
        cm::reset_lists_for_tests();
        folder = state->meetings_pending_folder / cm::owner_folder_name(kUserId);
        cx.state = state.get();
        cx.ui = &ui;
        cx.clock = &clock;
        cx.sealer = &sealer;
        ops->cx = &cx;
        set_finishing_ops(ops);
    }
    // The registered finisher and the simulated network both outlive the fixture, so they are put
    // back for the next test.
    ~PassTest() override {
        set_finishing_ops(nullptr);
        platform::sim::set_network({});
    }

    void saved(const std::string& id, std::optional<std::string> owner = std::string(kUserId),
               std::optional<cm::Backoff> backoff = std::nullopt, const fs::path& in = {}) {
        // Without a folder given, the file goes into the signed-in person's folder whoever owns
        // it. That is how a test places bob's recording where the pass will look.
        const fs::path where = in.empty() ? folder : in;
        test::write_sealed(where / (id + ".velto-audio"), sealer, owner.value_or(""), {{64'000}});
        cm::PendingMeeting m;
        m.title = "T";
        m.client_recording_id = id;
        m.owner_sub = owner;
        m.backoff = backoff;
        ASSERT_TRUE(cm::write_record(m, where).has_value());
    }
    void held(const std::string& id, std::optional<std::string> owner = std::string(kUserId)) {
        cm::PendingMeeting m;
        m.client_recording_id = id;
        m.owner_sub = owner;
        state->saving.with([&](auto& list) { list.push_back({m, speech::meeting::wrap_wav(std::string(64, '\1'))}); });
    }
    void pass(PassOrigin origin = PassOrigin::Background, cm::RetryConfirmation* retry = nullptr) {
        upload_pass(cx, *ops, origin, retry);
    }

    std::shared_ptr<SeenFinishes> ops = std::make_shared<SeenFinishes>(&sealer);
    FinishContext cx;
};

TEST_F(PassTest, MemoryFirstThenThePersonsFolderLeavingOthersAlone) {
    saved("a");
    saved("b", std::string("bob"));
    saved("c", std::nullopt);
    saved("d");
    // Held in memory, and the disk will not take it (its temporary name is taken by a folder).
    held("m");
    // With a folder inside it, this one cannot simply be replaced by a file, so m stays in memory
    // and is finished as "memory m".
    fs::create_directories(folder / "m.saving" / "in-the-way");
    held("n", std::string("bob"));
    test::LogCapture log;
    pass();
    // Bob's n is skipped in memory just as b and c are on disk, and the files come in order of
    // name.
    EXPECT_EQ(ops->finished, (Names{"memory m", "file a", "file d"}));
    EXPECT_TRUE(log.contains("pending meeting b: not this account's; left for its owner"));
    EXPECT_TRUE(log.contains("pending meeting c: not this account's; left for its owner"));
    EXPECT_EQ(ui.seen.back(), "emit pending-changed");
    EXPECT_TRUE(cm::claimed_recordings().empty());

    // A finish that answers false ends the pass.
    ops->finished.clear();
    // The fake removed nothing, so the pass meets m and a again. It stops at a, and d is not
    // offered.
    ops->stop_at = "a";
    pass();
    EXPECT_EQ(ops->finished, (Names{"memory m", "file a"}));
}

TEST_F(PassTest, BackgroundPassesKeepTheWaitsThatOthersPassOver) {
    // The limits below are tested to one millisecond, so they hold only if the clock stands still
    // until the pass.
    const std::uint64_t now = wall_ms(clock);
    // A wait with up to 60'000 ms left counts as over: this one goes, and the next, one
    // millisecond longer, stays.
    saved("at-a-minute", std::string(kUserId), cm::Backoff{1, now + 60'000});
    saved("just-after", std::string(kUserId), cm::Backoff{1, now + 60'001});
    // 21'660'000 ms is six hours plus that same minute and is still respected. One millisecond
    // more is taken as no valid wait, so "too-far" is uploaded.
    saved("longest", std::string(kUserId), cm::Backoff{4, now + 21'660'000});
    saved("too-far", std::string(kUserId), cm::Backoff{4, now + 21'660'001});
    saved("waits-agree");
    saved("agreed-at-start");
    {
        auto r = cm::read_record(folder, "agreed-at-start").value();
        // A language stored at the start lets the recording go although it is on the waiting list
        // below. The record is read first so that its other fields are kept.
        r.start_click_language = "en";
        ASSERT_TRUE(cm::write_record(r, folder).has_value());
    }
    cm::add_awaiting_agree("waits-agree");
    cm::add_awaiting_agree("agreed-at-start");
    pass();
    EXPECT_EQ(ops->finished, (Names{"file agreed-at-start", "file at-a-minute", "file too-far"}));
    for (const auto origin : {PassOrigin::AfterStop, PassOrigin::Retry}) {
        ops->finished.clear();
        // The confirmation names the signed-in person; with another name the pass would end at its
        // first recording.
        cm::RetryConfirmation retry{kUserId, "en"};
        pass(origin, origin == PassOrigin::Retry ? &retry : nullptr);
        EXPECT_EQ(ops->finished.size(), 6u);
    }
}

TEST_F(PassTest, MeteredSignedOutOrDeletingStopsThePassInItsOwnWay) {
    saved("a");
    platform::sim::set_network({.metered = true});
    test::LogCapture log;
    pass();
    EXPECT_TRUE(ops->finished.empty());
    EXPECT_TRUE(log.contains("pending meetings: the connection is metered; the background upload waits"));
    EXPECT_EQ(cm::stored_upload_problem(), (cm::UploadProblem{"meeting.meteredWait", std::string(kUserId), false}));
    EXPECT_EQ(ui.seen.back(), "emit pending-changed");
    // The person's own reason stays; a kept "couldn't reach velto" gives way to the metered wait.
    cm::keep_upload_problem({"quota", std::string(kUserId), true});
    pass();
    EXPECT_EQ(cm::stored_upload_problem()->text, "quota");
    cm::keep_upload_problem({"meeting.offline", std::string(kUserId), false, true});
    pass();
    EXPECT_EQ(cm::stored_upload_problem(), (cm::UploadProblem{"meeting.meteredWait", std::string(kUserId), false}));
    cm::keep_upload_problem({"quota", std::string(kUserId), true});
    // A pass the person asked for goes on.
    pass(PassOrigin::AfterStop);
    EXPECT_EQ(ops->finished, Names{"file a"});
    platform::sim::set_network({});

    // A deletion of the account is asked for: background passes wait, silently for the pages.
    state->session->mark_deletion_requested("tok");
    ops->finished.clear();
    ui.seen.clear();
    pass();
    EXPECT_TRUE(ops->finished.empty());
    EXPECT_TRUE(log.contains("pending meetings: a deletion of the account is asked for; the background upload waits"));
    // Unlike the metered wait, which ends in pending-changed, this one sends nothing at all.
    EXPECT_TRUE(ui.seen.empty());
    pass(PassOrigin::AfterStop);
    EXPECT_EQ(ops->finished, Names{"file a"});

    // Nobody signed in: the person who asked is told; no pending-changed either way.
    (void)state->session->end_locally();
    ops->finished.clear();
    ui.seen.clear();
    pass();
    EXPECT_TRUE(ui.seen.empty());
    pass(PassOrigin::AfterStop);
    // The whole list is compared, so this also shows that nothing is emitted after the pill.
    EXPECT_EQ(ui.seen, Names{"pill error 0"});
    EXPECT_TRUE(ops->finished.empty());
}

TEST_F(PassTest, AnAgreeEndsWhenSomeoneElseSignsIn) {
    saved("a");
    saved("b");
    // The agreement was given by bob while another account is signed in, so it must not cover that
    // account's recordings.
    cm::RetryConfirmation retry{"bob", "en"};
    test::LogCapture log;
    pass(PassOrigin::Retry, &retry);
    EXPECT_TRUE(ops->finished.empty());
    EXPECT_TRUE(log.contains("pending meeting a: someone else signed in; the Agree's uploads end here"));
    // The pass ends at a instead of skipping it, so b is not even looked at.
    EXPECT_FALSE(log.contains("pending meeting b:"));
}

TEST_F(PassTest, ARecordingThatVanishedOrIsInHandIsPassedOver) {
    saved("a");
    EXPECT_FALSE(claim_if_saved(folder, "gone").has_value());
    // The claim tried for the missing file must be given back, or the id would stay taken.
    EXPECT_TRUE(cm::claimed_recordings().empty());
    {
        // Held only to the end of this block, which is why the same claim succeeds right after it.
        auto busy = cm::claim_recording("a");
        EXPECT_FALSE(claim_if_saved(folder, "a").has_value());
        pass();
        EXPECT_TRUE(ops->finished.empty());
    }
    EXPECT_TRUE(claim_if_saved(folder, "a").has_value());
}

// A Try again that comes while the failed finish still holds the recording (it is writing what it
// left) takes the recording once that finish lets go; a background pass never waits.
TEST_F(PassTest, ThePersonsTryAgainWaitsForAFinishThatStillHoldsTheRecording) {
    saved("a");
    // Kept in an optional so that the other thread can release the claim with reset() at a chosen
    // moment.
    auto busy = std::make_optional(*cm::claim_recording("a"));
    pass();
    EXPECT_TRUE(ops->finished.empty());
    std::mutex mu;
    std::condition_variable cv;
    bool passing = false;
    std::thread finish([&] {
        std::unique_lock lk(mu);
        // The predicate covers a signal sent before this thread starts to wait, which would
        // otherwise be missed.
        cv.wait(lk, [&] { return passing; });
        busy.reset();
    });
    {
        std::lock_guard lk(mu);
        passing = true;
    }
    cv.notify_all();
    pass(PassOrigin::AfterStop);
    // Joined before the check, because the thread uses mu, cv and busy, which live in this
    // function.
    finish.join();
    EXPECT_EQ(ops->finished, Names{"file a"});
}

TEST(PendingTask, ANetworkChangeIsAnotherNameAfterAReading) {
    // One state is carried through all steps, so their order matters. A reading without a name
    // replaces the last one, which is why "cafe" counts as a change the second time.
    PendingTaskState task;
    using N = std::optional<std::string>;
    struct Step {
        N name;
        bool changed;
    };
    for (const auto& s : std::vector<Step>{{N("home"), false},  // the first reading never is
                                           {N("home"), false},
                                           {N("cafe"), true},
                                           {std::nullopt, false},  // no name is no change
                                           {N("cafe"), true},      // a name after none is
                                           {N(""), true},
                                           {N(""), false}}) {
        SCOPED_TRACE(s.name.value_or("<none>"));
        EXPECT_EQ(network_changed(task, s.name), s.changed);
    }
}

TEST_F(PassTest, TheTaskClearsWaitsOnAnotherNetworkAndRunsNoPassWhileAMeetingRecords) {
    const fs::path other = state->meetings_pending_folder / cm::owner_folder_name("bob");
    // About 16 minutes are left, enough to hold a back in a background pass unless the wait is
    // cleared.
    saved("a", std::string(kUserId), cm::Backoff{2, wall_ms(clock) + 1'000'000});
    saved("b", std::string("bob"), cm::Backoff{2, 5}, other);
    platform::sim::set_network({.metered = false, .name = "home"});
    PendingTaskState task;
    run_meeting();
    test::LogCapture log;
    // This first reading, "home", is only remembered; the change is seen on the next tick.
    pending_tick(*state, task);
    platform::sim::set_network({.metered = false, .name = "cafe"});
    pending_tick(*state, task);
    EXPECT_TRUE(log.contains("pending meetings: the PC is on another network; retries wait no longer"));
    EXPECT_FALSE(cm::read_record(folder, "a")->backoff.has_value());
    // Waits are cleared in other owners' folders too, not just in that of the signed-in person.
    EXPECT_FALSE(cm::read_record(other, "b")->backoff.has_value());
    EXPECT_TRUE(ops->finished.empty());
    stop_meeting();
    // With the meeting over, the pass runs and takes a, whose wait is gone. Bob's b lies in his
    // own folder and is not offered.
    pending_tick(*state, task);
    EXPECT_EQ(ops->finished, Names{"file a"});
}

}  // namespace
}  // namespace velto::app::meeting::upload_pass_test
