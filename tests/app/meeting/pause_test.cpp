/*
 * Drives pause, resume and refresh_if_current against a meeting run by the rig, on a clock the
 * tests advance by hand. The returned bool says whether the state changed, and ui.seen keeps what
 * was shown, tracked and emitted, in order. Later assertions lean on the presses and clock steps
 * before them, so the calls cannot be reordered freely.
 */
#include "app/meeting/pause.h"

#include <gtest/gtest.h>

#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
using test_support::MeetingRig;

class PauseTest : public MeetingRig {};

TEST_F(PauseTest, PauseAndResumeChangeOnlyAMeetingInTheOtherStateAndShowTheTimeWithoutThePause) {
    EXPECT_FALSE(pause(starter));
    EXPECT_FALSE(resume(starter, ByPerson::Yes));
    EXPECT_TRUE(ui.seen.empty());

    run_meeting();
    clock.advance(60s);
    EXPECT_FALSE(resume(starter, ByPerson::Yes));
    EXPECT_EQ(privacy_reads, 0);  // a meeting that is not paused is not asked about
    ASSERT_TRUE(pause(starter));
    EXPECT_FALSE(pause(starter));
    // Both counts stay at 1 after the refused second pause: a call that changes nothing tracks and
    // emits nothing.
    EXPECT_EQ(ui.count("track recording_paused {}"), 1u);
    EXPECT_EQ(ui.count("emit pending-changed"), 1u);
    EXPECT_TRUE(ui.saw("pill meetingPaused 60"));
    // These 30 s pass while paused, so the resumed meeting still shows 60 and not 90.
    clock.advance(30s);
    ASSERT_TRUE(resume(starter, ByPerson::Yes));
    EXPECT_TRUE(ui.saw("pill meeting 60"));
    EXPECT_EQ(meeting_clock->elapsed_ms(clock.steady_now()), 60'000u);
    EXPECT_EQ(ui.count("emit pending-changed"), 2u);
}

TEST_F(PauseTest, ABlockedMicrophoneRefusesAPersonsFirstPressAndASecondWithinThirtySecondsResumes) {
    run_meeting();
    privacy = platform::MicrophonePrivacy::Denied;
    ASSERT_TRUE(pause(starter));
    test::LogCapture log;
    // Velto's own resume is refused quietly and is no first press.
    EXPECT_FALSE(resume(starter, ByPerson::No));
    EXPECT_TRUE(log.contains("not resumed by velto itself"));
    EXPECT_FALSE(ui.saw("warning meeting.resumeMicBlocked"));

    struct Press {
        std::chrono::seconds after;
        bool resumes;
    };
    // Presses 10 s apart resume; 31 s apart is a first press again.
    const std::vector<Press> presses = {{0s, false}, {10s, true}, {0s, false}, {31s, false}, {10s, true}};
    // The press at 0 s is refused and the one at 10 s resumes. The next, also at 10 s, is refused
    // again because the resume used up the first press. The one at 41 s comes too late and counts
    // as a new first press, so the one at 51 s resumes.
    for (std::size_t i = 0; i < presses.size(); ++i) {
        clock.advance(presses[i].after);
        ui.seen.clear();
        EXPECT_EQ(resume(starter, ByPerson::Yes), presses[i].resumes) << "press " << i;
        if (presses[i].resumes) {
            EXPECT_TRUE(state->meeting_starts.started_over_blocked.exchange(false));
            ASSERT_TRUE(pause(starter));
        } else {
            EXPECT_TRUE(ui.saw("warning meeting.resumeMicBlocked")) << "press " << i;
            EXPECT_TRUE(ui.saw("notify meeting.resumeMicBlocked")) << "press " << i;
        }
    }
    EXPECT_TRUE(log.contains("resumed over a blocked reading on the person's second press"));

    // A meeting of the system sound alone resumes without asking about the microphone.
    stop_meeting();
    run_meeting(std::string(kUserId), 0ms, false);
    ASSERT_TRUE(pause(starter));
    const int reads = privacy_reads;
    // The microphone still reads Denied here, and velto's own resume was refused for that above;
    // without a microphone in the meeting it goes through.
    EXPECT_TRUE(resume(starter, ByPerson::No));
    EXPECT_EQ(privacy_reads, reads);
}

TEST_F(PauseTest, OnlyTheNewestStateOfTheRunningMeetingReachesTheIndicator) {
    run_meeting();
    const auto now = generation().load();
    const auto state_of = [] { return meeting_state(false, 5'000); };
    // Of these four calls the last two are dropped: one names another meeting, the other carries
    // an older generation.
    refresh_if_current(*state, ui, "windows-1", now, state_of(), AsStanding::Yes);
    refresh_if_current(*state, ui, "windows-1", now, state_of(), AsStanding::No);
    refresh_if_current(*state, ui, "windows-2", now, state_of(), AsStanding::No);
    refresh_if_current(*state, ui, "windows-1", now - 1, state_of(), AsStanding::No);
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"standing meeting 5", "pill meeting 5"}));
    // Stopped before a pause's refresh: nothing shows.
    stop_meeting();
    ui.seen.clear();
    // The generation is read afresh, so it is the missing meeting that keeps this quiet, not an
    // old number.
    refresh_if_current(*state, ui, "windows-1", generation().load(), state_of(), AsStanding::No);
    EXPECT_TRUE(ui.seen.empty());
}

}  // namespace
}  // namespace velto::app::meeting
