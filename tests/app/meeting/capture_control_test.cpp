/*
 * Tests how a meeting copes with sound sources that vanish, come back, are missing or are blocked
 * by the privacy switch. The work has three stages: a step queues a job through hooks.spawn,
 * run_jobs() runs it on the test's own thread, and a report step acts on the result. The rig holds
 * the jobs in between, so a test can see what is in flight. What has been told and when to try
 * again is kept in CaptureControl, while notices go into `seen`.
 */
#include "app/meeting/capture_control.h"

#include <gtest/gtest.h>

#include "platform/sim/simulated_audio.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using speech::capture::Capture;
using speech::capture::CaptureSource;

// Capture control with fake devices, a fake meeting and a test clock: jobs run when the test says.
struct ControlRig {
    core::base::ManualClock clock;
    std::shared_ptr<platform::sim::SimulatedAudioHost> host = std::make_shared<platform::sim::SimulatedAudioHost>();
    std::shared_ptr<speech::capture::MicrophoneChoice> mics =
        std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    CaptureControl control;
    ControlHooks hooks;
    std::vector<std::function<void()>> jobs;
    std::vector<std::string> seen;
    bool paused = false;
    int pauses = 0;
    // The answers the next source check will get, one for each source; a test changes them between
    // checks.
    SourceCheck mic_check = SourceCheck::Unchanged, sound_check = SourceCheck::Unchanged;
    PrivacyReading privacy = PrivacyReading::Undecided;
    // Opening fails until a test sets another result, which is what the retry test counts on.
    std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed> open_result = OpenReport::Failed{"none"};
    bool take_reattach = true;
    std::atomic<bool> over_blocked{false};

    ControlRig() {
        // The device is added and made the default before open() below asks for a microphone.
        auto dev =
            host->add_device({.name = "Mic", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}});
        host->set_default_input(dev);
        control.id = "windows-1";
        control.microphone = open();
        hooks.clock = &clock;
        // Keeps the job instead of running it, so that "in flight" is a state a test can hold and
        // look at.
        hooks.spawn = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        // Runs the job at once, on the calling thread, and notes it first; the refused stream
        // below is seen to be stopped through this entry.
        hooks.wait = [this](std::function<void()> job) {
            seen.push_back("stopped a capture");
            job();
        };
        hooks.check_source = [this](const std::shared_ptr<Capture>& c) {
            // No capture means nothing that could have been lost; a missing source is the business
            // of reopen_step.
            if (!c) return SourceCheck::Unchanged;
            // The sources are told apart by pointer, so the system sound needs a Capture object of
            // its own.
            return c == control.microphone ? mic_check : sound_check;
        };
        hooks.read_privacy = [this] { return privacy; };
        hooks.open_source = [this](SourceIndex) { return open_result; };
        hooks.reattach = [this](SourceIndex, std::shared_ptr<Capture>, std::uint64_t) { return take_reattach; };
        hooks.pause = [this] {
            // Counts the calls, also those that find the meeting already paused. The return value
            // is true just when this call did the pausing.
            ++pauses;
            if (paused) return false;
            paused = true;
            return true;
        };
        hooks.is_paused = [this] { return paused; };
        hooks.notify = [this](std::string_view k) { seen.push_back("notify " + std::string(k)); };
        hooks.indicator_notice = [this](std::string_view k) { seen.push_back("notice " + std::string(k)); };
        hooks.indicator_warning = [this](std::string_view k) { seen.push_back("warning " + std::string(k)); };
        hooks.started_over_blocked = &over_blocked;
    }
    // Each call opens a new Capture on the same fake microphone, which also serves as the system
    // sound; the control logic does not look at where it came from.
    std::shared_ptr<Capture> open() {
        auto c = Capture::open(mics, CaptureSource::Microphone);
        EXPECT_TRUE(c.has_value());
        return c ? std::shared_ptr<Capture>(std::move(*c)) : nullptr;
    }
    void run_jobs() {
        // The list is moved out before it is walked, so a job that spawns another adds it to the
        // emptied `jobs` for the next round and does not disturb the loop.
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& j : now) j();
    }
    // One source check from start to its report.
    std::vector<std::string> check() {
        seen.clear();
        // Taken before the step, because the report has to know whether the meeting was already
        // paused when the check began, not whether it is paused now.
        const bool was_paused = paused;
        check_step(control, hooks);
        run_jobs();
        check_report_step(control, hooks, was_paused);
        return seen;
    }
    using V = std::vector<std::string>;
};

TEST(CaptureControl, ALostMicrophonePausesOnceAndItsReturnIsToldWhilePaused) {
    ControlRig r;
    test::LogCapture log;
    r.mic_check = SourceCheck::NotBack;
    EXPECT_EQ(r.check(), (ControlRig::V{"warning meeting.micGone", "notify meeting.micGone"}));
    EXPECT_TRUE(log.contains("meeting windows-1: the microphone went away; paused"));
    // Still gone, but already told: no second pause, warning or notice.
    EXPECT_EQ(r.check(), ControlRig::V{});
    r.mic_check = SourceCheck::Back;
    // The return is told but does not resume the meeting; that is left to the person, so `paused`
    // stays true.
    EXPECT_EQ(r.check(), (ControlRig::V{"notice meeting.micBackPaused", "notify meeting.micBackPaused"}));
    EXPECT_TRUE(r.paused);
    // A restart that works at once says nothing.
    EXPECT_EQ(r.check(), ControlRig::V{});
}

TEST(CaptureControl, AMicrophoneLostWhileThePersonPausedIsOnlyNotified) {
    ControlRig r;
    r.paused = true;
    r.mic_check = SourceCheck::NotBack;
    EXPECT_EQ(r.check(), ControlRig::V{"notify meeting.micGone"});
    // The meeting was paused already, so the pause hook is not even called and the indicator shows
    // no warning.
    EXPECT_EQ(r.pauses, 0);
}

TEST(CaptureControl, TheSystemSoundGoingAndComingBackIsNotifiedWithoutAPause) {
    ControlRig r;
    // A second capture, so that check_source answers with sound_check for it while the microphone
    // stays Unchanged.
    r.control.system_sound = r.open();
    r.sound_check = SourceCheck::NotBack;
    EXPECT_EQ(r.check(), ControlRig::V{"notify meeting.soundGone"});
    r.sound_check = SourceCheck::Back;
    EXPECT_EQ(r.check(), ControlRig::V{"notify meeting.soundBack"});
    EXPECT_FALSE(r.paused);
}

TEST(CaptureControl, AMissingSourceIsTriedAgainAfterLongerWaits) {
    ControlRig r;
    test::LogCapture log;
    std::vector<long> waits;
    for (int i = 0; i < 7; ++i) {
        reopen_step(r.control, r.hooks);
        ASSERT_EQ(r.jobs.size(), 1u) << i;
        reopen_step(r.control, r.hooks);  // in flight: no second open
        EXPECT_EQ(r.jobs.size(), 1u);
        r.run_jobs();
        open_report_step(r.control, r.hooks);
        const auto next = *r.control.sound_retry.next_try;
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(next - r.clock.steady_now()).count());
        // One second after a failure is too early even for the shortest wait of 5 s, so this
        // reopen_step must queue nothing.
        r.clock.advance(std::chrono::seconds(1));
        reopen_step(r.control, r.hooks);  // not due yet
        EXPECT_TRUE(r.jobs.empty());
        // Advances by exactly what is left, so the next round starts at the moment the try falls
        // due.
        r.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(next - r.clock.steady_now()));
    }
    // The wait doubles from 5 s with each failure; the sixth would be 160 s and is held at 120 s.
    EXPECT_EQ(waits, (std::vector<long>{5, 10, 20, 40, 80, 120, 120}));
    std::size_t info = 0, debug = 0;
    for (const auto& rec : log.records())
        if (rec.message.find("SystemAudio still not there") != std::string::npos)
            ++(rec.level == core::base::LogLevel::Info ? info : debug);
    // Of the seven failures one is logged at Info and the others at another level, so a source
    // that stays away does not fill the log.
    EXPECT_EQ(info, 1u);
    // It comes: told once, and the wait starts over.
    r.open_result = OpenReport::Opened{r.open(), 16000};
    reopen_step(r.control, r.hooks);
    r.run_jobs();
    r.seen.clear();
    open_report_step(r.control, r.hooks);
    EXPECT_EQ(r.seen, ControlRig::V{"notify meeting.soundAdded"});
    EXPECT_TRUE(r.control.system_sound);
    // Back to zero, so a later loss starts again with the 5 s wait.
    EXPECT_EQ(r.control.sound_retry.failures, 0u);
    reopen_step(r.control, r.hooks);
    // With the system sound in place there is nothing to open.
    EXPECT_TRUE(r.jobs.empty());
}

TEST(CaptureControl, TheMicrophoneOnlyNeverOpensTheSystemSoundAndAPausedMeetingTakesNoStream) {
    ControlRig r;
    r.control.mic_only = true;
    reopen_step(r.control, r.hooks);
    EXPECT_TRUE(r.jobs.empty());
    r.control.mic_only = false;
    r.open_result = OpenReport::Nothing{};
    reopen_step(r.control, r.hooks);
    r.run_jobs();
    open_report_step(r.control, r.hooks);
    // An empty result has to clear in_flight too, or no later reopen_step would queue a job. It
    // sets no wait either: the next open below runs without the clock moving.
    EXPECT_FALSE(r.control.sound_retry.in_flight);
    // A stream that the meeting refuses is stopped.
    r.open_result = OpenReport::Opened{r.open(), 0};
    r.take_reattach = false;
    reopen_step(r.control, r.hooks);
    r.run_jobs();
    r.seen.clear();
    open_report_step(r.control, r.hooks);
    // The capture was already open when the meeting refused it, so it has to be stopped here and
    // must not be stored as the system sound.
    EXPECT_EQ(r.seen, ControlRig::V{"stopped a capture"});
    EXPECT_FALSE(r.control.system_sound);
}

TEST(CaptureControl, ThePrivacySwitchPausesOnceAndItsLiftIsToldWhilePaused) {
    ControlRig r;
    r.privacy = PrivacyReading::Blocked;
    EXPECT_EQ(r.check(), (ControlRig::V{"warning meeting.micBlockedPaused", "notify meeting.micBlockedPaused"}));
    EXPECT_EQ(r.check(), ControlRig::V{});
    r.privacy = PrivacyReading::Allowed;
    EXPECT_EQ(r.check(), (ControlRig::V{"notice meeting.micBlockedLifted", "notify meeting.micBlockedLifted"}));
    // Blocked and allowed again after the person resumed: the lift says nothing.
    r.privacy = PrivacyReading::Blocked;
    r.paused = true;
    // Already paused when the block is read, so the person gets the notification without the
    // warning on the indicator.
    EXPECT_EQ(r.check(), ControlRig::V{"notify meeting.micBlockedPaused"});
    // Once the person has resumed, no pause is waiting on the switch, so its lift is not worth a
    // notice.
    r.paused = false;
    r.privacy = PrivacyReading::Allowed;
    EXPECT_EQ(r.check(), ControlRig::V{});
}

TEST(CaptureControl, AStartOverABlockedReadingIsNeitherPausedNorTold) {
    ControlRig r;
    // The hooks hold the address of this flag. While it is set a Blocked reading is not acted on:
    // the meeting was started in spite of it, and pausing would undo that.
    r.over_blocked = true;
    r.privacy = PrivacyReading::Blocked;
    EXPECT_EQ(r.check(), ControlRig::V{});
    EXPECT_EQ(r.check(), ControlRig::V{});
    EXPECT_EQ(r.pauses, 0);
}

TEST(CaptureControl, OneSourceCheckRunsAtATime) {
    ControlRig r;
    check_step(r.control, r.hooks);
    check_step(r.control, r.hooks);
    EXPECT_EQ(r.jobs.size(), 1u);
    r.run_jobs();
    // Running the job is enough to allow the next check; no report step has been called in
    // between.
    check_step(r.control, r.hooks);
    EXPECT_EQ(r.jobs.size(), 1u);
}

TEST(CaptureControl, NoticeKeysAndWaits) {
    // These flags remember which loss has been told, and the function updates them. NotBack speaks
    // once and sets its flag, Unchanged leaves it alone, and Back speaks because it is set.
    bool mic = false, sound = false;
    using S = SourceCheck;
    EXPECT_EQ(source_notice_keys(mic, sound, S::NotBack, S::NotBack),
              (std::vector<std::string_view>{"meeting.micGone", "meeting.soundGone"}));
    EXPECT_TRUE(source_notice_keys(mic, sound, S::NotBack, S::Unchanged).empty());
    EXPECT_EQ(source_notice_keys(mic, sound, S::Back, S::Back),
              (std::vector<std::string_view>{"meeting.micBack", "meeting.soundBack"}));
    // The largest possible failure count must still give the 120 s cap; doubling that often
    // without a limit would overflow.
    EXPECT_EQ(reopen_delay(UINT32_MAX), std::chrono::seconds(120));
}

}  // namespace
}  // namespace velto::app::meeting
