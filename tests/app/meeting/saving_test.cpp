/*
 * Checks that the audio of a stopped or still running meeting ends up either as a finished sealed
 * file with its record or in the list held in memory. A meeting leaves its slot through
 * take_running, is written by write_stopped or write_held_audio, and stays in state->saving when
 * the disk refuses it. save_running_blocking runs this path at quit, after a bounded wait for
 * stops still under way. The stop counter, the quit notice flag and the finishing ops are shared
 * by the process, so the fixture sets them anew.
 */
#include "app/meeting/saving.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/meeting/control.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
namespace fs = std::filesystem;

class SavingTest : public test_support::MeetingRig {
protected:
    // The counter and the flag are reached without a state object, so values from an earlier test
    // would still be there; a set flag would silence the notice at quit.
    SavingTest() {
        set_finishing_ops(std::make_shared<FinishingOps>(&sealer));
        folder = state->meetings_pending_folder / core::meeting::owner_folder_name(kUserId);
        stops_in_flight().store(0);
        lost_on_quit_reported().store(false);
    }
    // The finishing ops hold a pointer to the inherited sealer. This body runs before the base
    // class is destroyed, so they are dropped while the sealer still exists.
    ~SavingTest() override {
        set_finishing_ops(nullptr);
        stops_in_flight().store(0);
    }

    static core::meeting::PendingMeeting record(std::string id) {
        return {.title = "Standup", .client_recording_id = std::move(id), .owner_sub = kUserId};
    }
    static WavAudio wav(std::size_t pcm_bytes) { return speech::meeting::wrap_wav(std::string(pcm_bytes, '\x01')); }
    // The recordings folder cannot be made from here on.
    void refuse_disk() {
        // A plain file sits where a parent folder would have to be, so no folder can be made below
        // it. The member folder was set earlier and keeps naming the old place.
        std::ofstream(dir / "refused") << "a file";
        state->meetings_pending_folder = dir / "refused" / "meetings";
    }
    // Puts a meeting straight into the memory list, as if its write had failed, without touching
    // the disk.
    void hold(std::string id) {
        state->saving.with([&](auto& list) { list.push_back({record(std::move(id)), wav(3'200)}); });
    }
};

TEST_F(SavingTest, HeldAudioIsWrittenAsAFinishedRecordingWithItsRecord) {
    struct Case {
        const char* name;
        std::size_t image_bytes;
        std::uint64_t records, plain;
    };
    // The WAV header takes 44 bytes, so the first image leaves 32'000 bytes of sound in one
    // record. The second, at 20 bytes, has no sound at all and must still give a closed file, with
    // no records.
    const std::vector<Case> cases = {{"a second of audio", 44 + 32'000, 1, 32'000},
                                     {"a buffer shorter than its header", 20, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto audio = std::make_shared<const std::string>(c.image_bytes > 44 ? *wav(c.image_bytes - 44)
                                                                                  : std::string(c.image_bytes, 'w'));
        // Both cases write windows-1, so the second also shows that a new write replaces the file:
        // nothing of the 32'000 bytes may remain.
        ASSERT_TRUE(write_held_audio(folder, record("windows-1"), audio, sealer));
        const auto scan = core::sealed_audio::scan_path(folder / "windows-1.velto-audio");
        ASSERT_TRUE(scan.has_value());
        EXPECT_TRUE(scan->closed_cleanly());
        EXPECT_EQ(scan->records, c.records);
        EXPECT_EQ(scan->plain_bytes, c.plain);
        EXPECT_EQ(core::meeting::read_record(folder, "windows-1"), record("windows-1"));
        // The name used while writing must not outlive a finished write.
        EXPECT_FALSE(fs::exists(folder / "windows-1.saving"));
    }
    // Two writers of one recording at once take turns: one whole file.
    std::thread a([&] { EXPECT_TRUE(write_held_audio(folder, record("windows-2"), wav(400'000), sealer)); });
    std::thread b([&] { EXPECT_TRUE(write_held_audio(folder, record("windows-2"), wav(400'000), sealer)); });
    a.join();
    b.join();
    const auto scan = core::sealed_audio::scan_path(folder / "windows-2.velto-audio");
    ASSERT_TRUE(scan && scan->closed_cleanly());
    // 400'000 and not 800'000: the second writer did not append to the first one's file.
    EXPECT_EQ(scan->plain_bytes, 400'000u);
}

TEST_F(SavingTest, AMeetingTheDiskRefusesIsHeldOnceAndTheListAnswersForIt) {
    refuse_disk();
    test::LogCapture log;
    const auto where = state->meetings_pending_folder / "user-x";
    // The same meeting fails twice, and the list must still name it once.
    for (int i = 0; i < 2; ++i) {
        auto kept = write_stopped(*state, where, record("windows-1"), wav(100), sealer);
        // Getting the audio back, and not a path, tells the caller that the recording is still
        // only in memory.
        EXPECT_TRUE(std::holds_alternative<WavAudio>(kept));
    }
    EXPECT_TRUE(log.contains("meeting windows-1: still only in memory: "));
    EXPECT_EQ(saving_names(*state), std::vector<std::string>{"windows-1"});
    EXPECT_TRUE(any_saving(*state));
    EXPECT_FALSE(fs::exists(dir / "refused" / "meetings"));

    // Claims: only for a held recording, and none is left behind otherwise.
    EXPECT_FALSE(claim_recording_if_saving(*state, "windows-9"));
    EXPECT_TRUE(core::meeting::claimed_recordings().empty());
    {
        auto claim = claim_recording_if_saving(*state, "windows-1");
        EXPECT_TRUE(claim);
        // A second claim fails while the first is alive; the end of the block releases it, as the
        // next check shows.
        EXPECT_FALSE(claim_recording_if_saving(*state, "windows-1"));
    }
    EXPECT_TRUE(core::meeting::claimed_recordings().empty());

    // An unknown id is answered with false and leaves the list as it was.
    EXPECT_FALSE(drop_saving(*state, "windows-9"));
    EXPECT_EQ(saving_names(*state), std::vector<std::string>{"windows-1"});
    EXPECT_TRUE(drop_saving(*state, "windows-1"));
    EXPECT_FALSE(any_saving(*state));
}

TEST_F(SavingTest, TakingTheRunningMeetingOutNeedsItsIdAndItsClaim) {
    int awake_off = 0;
    // Counts requests to let the PC sleep again; the request to stay awake adds nothing.
    starter.keep_awake = [&](bool on) {
        awake_off += on ? 0 : 1;
        return true;
    };
    run_meeting();
    // Set by hand so that the check after the take proves it was cleared.
    mic_silent().store(true);
    EXPECT_FALSE(take_running(starter, std::string("windows-2")));
    {
        // Without an id take_running accepts whichever meeting runs, but it still needs the claim,
        // which is held here until the block ends.
        auto elsewhere = core::meeting::claim_recording("windows-1");
        EXPECT_FALSE(take_running(starter, std::nullopt));
    }
    // Neither refusal may have emptied the slot on its way out.
    EXPECT_NE(state->meeting.copy(), nullptr);
    const auto before = generation().load();
    auto taken = take_running(starter, std::string("windows-1"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->meeting->id, "windows-1");
    EXPECT_EQ(state->meeting.copy(), nullptr);
    EXPECT_FALSE(mic_silent().load());
    // The step by one makes refreshes begun under the old generation out of date.
    EXPECT_EQ(generation().load(), before + 1);
    EXPECT_EQ(awake_off, 1);
    // The claim stays held after the take, so no other task can claim the recording meanwhile.
    EXPECT_EQ(core::meeting::claimed_recordings(), std::vector<std::string>{"windows-1"});
}

TEST_F(SavingTest, TheSaveAtQuitWaitsABoundedTimeForStopsStillSaving) {
    struct Case {
        const char* name;
        std::uint64_t in_flight;
        OnMainThread main;
        std::chrono::milliseconds waited;
    };
    const std::vector<Case> cases = {
        {"nothing under way", 0, OnMainThread::Yes, 0ms},
        {"a stop still saving, on the main thread", 1, OnMainThread::Yes, 3s},
        {"a stop still saving, elsewhere", 1, OnMainThread::No, 60s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing lowers the counter during the call, so the wait runs to its full limit: 3 s on
        // the main thread, 60 s elsewhere. It is measured on the test's clock.
        stops_in_flight().store(c.in_flight);
        const auto before = clock.steady_now();
        test::LogCapture log;
        EXPECT_FALSE(save_running_blocking(starter, true, c.main));
        EXPECT_EQ(clock.steady_now() - before, c.waited);
        EXPECT_EQ(log.contains("meeting: a stopped meeting was still being saved"), c.in_flight > 0);
        EXPECT_TRUE(ui.seen.empty());
    }
}

TEST_F(SavingTest, MeetingsLostAtQuitAreToldOncePerRun) {
    refuse_disk();
    hold("a");
    hold("b");
    test::LogCapture log;
    // With false as the second argument the person is told nothing; the first of the two calls
    // with true uses up the one notice of this run.
    EXPECT_FALSE(save_running_blocking(starter, false, OnMainThread::No));
    EXPECT_TRUE(ui.seen.empty());
    EXPECT_FALSE(save_running_blocking(starter, true, OnMainThread::No));
    EXPECT_FALSE(save_running_blocking(starter, true, OnMainThread::No));
    EXPECT_EQ(ui.count("notify meeting.lostOnQuit"), 1u);
    std::size_t lines = 0;
    for (const auto& r : log.records())
        lines += r.message == "quitting with 2 meeting(s) only in memory, which are lost: a, b";
    EXPECT_EQ(lines, 1u);
}

TEST_F(SavingTest, TheSaveAtQuitWritesWhatIsHeldAndFinishesTheMeetingThatStillRecords) {
    // windows-0 takes the path from memory to disk, while windows-1, the id the rig gives its
    // meeting, has to be stopped and finished first.
    hold("windows-0");
    run_meeting(std::string(kUserId), 2s);
    speak(20);
    test::LogCapture log;
    EXPECT_TRUE(save_running_blocking(starter, true, OnMainThread::Yes));
    EXPECT_TRUE(log.contains("meeting windows-1 kept for upload as windows-1.velto-audio"));
    EXPECT_EQ(state->meeting.copy(), nullptr);
    EXPECT_FALSE(any_saving(*state));
    for (const auto* id : {"windows-0", "windows-1"}) {
        auto scan = core::sealed_audio::scan_path(folder / (std::string(id) + ".velto-audio"));
        ASSERT_TRUE(scan.has_value()) << id;
        EXPECT_TRUE(scan->closed_cleanly());
        EXPECT_TRUE(core::meeting::read_record(folder, id).has_value());
    }
    EXPECT_EQ(core::meeting::read_record(folder, "windows-1")->duration_ms, 2'000u);
    // A finished recording leaves no partial, lock file or claim behind, any of which would mark
    // it as still in work.
    EXPECT_FALSE(fs::exists(folder / "windows-1.partial.velto-audio"));
    EXPECT_FALSE(fs::exists(folder / "windows-1.recording.lock"));
    EXPECT_TRUE(core::meeting::claimed_recordings().empty());
    EXPECT_FALSE(ui.saw("notify meeting.lostOnQuit"));
}

}  // namespace
}  // namespace velto::app::meeting
