#include "app/meeting/supervisor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/meeting/control.h"
#include "app/meeting/pause.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
using test_support::MeetingRig;

class SupervisorTest : public MeetingRig {
protected:
    // The supervisor of the running meeting, its first tick done.
    std::shared_ptr<Supervisor> supervise(bool disk_low_told = false) {
        auto sup = Supervisor::make(starter,
                                    SuperviseStart{"windows-1", true, nullptr, nullptr, false, folder, disk_low_told});
        EXPECT_TRUE(sup);
        if (!sup) return nullptr;
        sup->hooks().check_source = [this](const std::shared_ptr<speech::capture::Capture>&) {
            ++checks;
            return check;
        };
        EXPECT_TRUE(sup->tick(clock.steady_now()));
        return sup;
    }
    // Ticks every `step` for `total`; false as soon as the supervisor ended.
    bool run(Supervisor& sup, std::chrono::milliseconds step, std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += step) {
            pass(step);
            if (!sup.tick(clock.steady_now())) return false;
        }
        return true;
    }
    std::uint64_t recorded_ms() const { return meeting_clock->elapsed_ms(clock.steady_now()); }

    int checks = 0;
    SourceCheck check = SourceCheck::Unchanged;
};

TEST_F(SupervisorTest, AReopenedSourceStartsAtTheMeetingsPositionAndNothingOpensWhilePaused) {
    auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now() - 5s);
    auto opened = reopen_source(mics, meeting, clock, SourceIndex::Microphone);
    const auto* o = std::get_if<OpenReport::Opened>(&opened);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->position, 80'000u);  // 5 s at 16 samples a millisecond
    EXPECT_EQ(o->capture->buffer()->buffer.drained, 80'000u);
    meeting->pause(clock.steady_now());
    EXPECT_TRUE(
        std::holds_alternative<OpenReport::Nothing>(reopen_source(mics, meeting, clock, SourceIndex::Microphone)));
}

TEST_F(SupervisorTest, SleepIsToldOnceAndLeftOutOfTheRecordedTime) {
    struct Case {
        const char* name;
        std::chrono::milliseconds gap, asleep;
        bool counters;
        std::optional<std::uint64_t> slept_s;
        std::uint64_t recorded_after_ms;  // since the start, one tick before the gap
    };
    const std::vector<Case> cases = {
        {"ten minutes asleep", 601s, 600s, true, 600, 2'000},
        {"a tick 3 s late, nothing asleep", 3s, 0s, true, std::nullopt, 4'000},
        {"two seconds asleep in a 3 s gap", 3s, 2s, true, 2, 2'000},
        {"a 5-minute gap the counters did not see", 301s, 0s, true, 300, 2'000},
        {"a 30 s gap without counters", 31s, 0s, false, 30, 2'000},
        {"a 29 s gap without counters", 29s, 0s, false, std::nullopt, 30'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.counters) starter.sleep_counters = nullptr;
        run_meeting();
        ui.seen.clear();
        checks = 0;
        auto sup = supervise();
        pass(1s);
        ASSERT_TRUE(sup->tick(clock.steady_now()));
        test::LogCapture log;
        pass(c.gap, c.asleep);
        ASSERT_TRUE(sup->tick(clock.steady_now()));
        EXPECT_EQ(ui.count("notify meeting.slept"), c.slept_s ? 1u : 0u);
        if (c.slept_s) {
            EXPECT_TRUE(log.contains(fmt::format("the PC slept for {} s", *c.slept_s)));
        }
        EXPECT_EQ(recorded_ms(), c.recorded_after_ms);
        // The capture check (of both sources) runs on a tick that found sleep, even within 5 s of
        // the last one.
        if (c.gap < 5s) {
            EXPECT_EQ(checks, c.slept_s ? 2 : 0);
        }
        starter.sleep_counters = [this] { return platform::SleepCounters{with_sleep_ms + slept_ms, without_sleep_ms}; };
    }
}

TEST_F(SupervisorTest, WhereTheSteadyClockStopsInSleepTheSleepIsToldButNotTakenOffAgain) {
    starter.steady_counts_sleep = false;
    run_meeting();
    auto sup = supervise();
    pass(1s);
    slept_ms += 600'000;  // the counter that runs on in sleep moved; the steady clock did not
    ASSERT_TRUE(sup->tick(clock.steady_now()));
    EXPECT_EQ(ui.count("notify meeting.slept"), 1u);
    EXPECT_EQ(recorded_ms(), 1'000u);
}

TEST_F(SupervisorTest, APauseIsRemindedAtTenFortyAndSeventyMinutesAndAgainAfterAResume) {
    run_meeting();
    meeting_clock->pause(clock.steady_now());
    auto sup = supervise();
    ASSERT_TRUE(run(*sup, 60s, 71min));
    EXPECT_EQ(ui.starting("notify: "),
              (std::vector<std::string>{"notify: paused 10 min", "notify: paused 40 min", "notify: paused 70 min"}));
    // Resumed and paused again: the first reminder comes 10 minutes after the first tick that saw
    // the new pause.
    meeting_clock->resume(clock.steady_now());
    ASSERT_TRUE(run(*sup, 60s, 1min));
    ui.seen.clear();
    meeting_clock->pause(clock.steady_now());
    ASSERT_TRUE(run(*sup, 60s, 11min));
    EXPECT_EQ(ui.starting("notify: "), (std::vector<std::string>{"notify: paused 10 min"}));
    // The standing state follows the meeting every tick.
    EXPECT_TRUE(ui.saw("standing meetingPaused 60"));
}

TEST_F(SupervisorTest, FifteenQuietMinutesAskOnceAndALouderMomentWithdrawsTheQuestion) {
    sign_in_directly();
    writer_follows_clock = false;
    run_meeting();
    auto sup = supervise();
    test::LogCapture log;
    ASSERT_TRUE(run(*sup, 60s, 16min));
    EXPECT_EQ(ui.count("ask"), 1u);
    EXPECT_TRUE(log.contains("no speech for 15 minutes; asking whether it still records"));
    ui.seen.clear();
    speak();
    ASSERT_TRUE(run(*sup, 1s, 3s));
    EXPECT_TRUE(log.contains("speech again (or paused); the question is withdrawn"));
    EXPECT_TRUE(ui.saw("pill meeting 963")) << testing::PrintToString(ui.seen);

    // Another account's meeting: the question is only logged.
    (void)state->session->end_locally();
    sign_in_directly("tok2");
    state->meeting.with([](auto& slot) {
        auto other = std::make_shared<state::RunningMeeting>(*slot);
        other->record.owner_sub = "someone-else";
        slot = other;
    });
    ui.seen.clear();
    ASSERT_TRUE(run(*sup, 60s, 16min));
    EXPECT_EQ(ui.count("ask"), 0u);
    EXPECT_TRUE(log.contains("no speech for 15 minutes; not asked (not the signed-in person's)"));
}

TEST_F(SupervisorTest, TheLongMeetingNoticeComesOnceFifteenMinutesBeforeTheLongestUpload) {
    writer_follows_clock = false;
    run_meeting(std::string(kUserId), 15'482s);
    auto sup = supervise();
    EXPECT_EQ(ui.count("notify meeting.long"), 0u);
    ASSERT_TRUE(run(*sup, 1s, 3s));
    EXPECT_EQ(ui.count("notify meeting.long"), 1u);
}

TEST_F(SupervisorTest, AMicrophoneThatGaveNothingForAMinuteIsToldOnce) {
    struct Case {
        const char* name;
        bool gone, blocked, accepted, dictating;
        bool flag, warning, notification;
    };
    const std::vector<Case> cases = {
        {"silent", false, false, false, false, true, true, true},
        {"while dictating", false, false, false, true, true, false, true},
        {"gone", true, false, false, false, false, false, false},
        {"blocked", false, true, false, false, true, false, false},
        {"blocked, recorded over", false, true, true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_meeting();
        mic_silent().store(false);
        ui.seen.clear();
        ui.busy_dictating = c.dictating;
        auto sup = supervise();
        sup->control().microphone_gone = c.gone;
        sup->control().blocked_noted = c.blocked;
        sup->control().blocked_accepted = c.accepted;
        ASSERT_TRUE(run(*sup, 1s, 59s));
        EXPECT_FALSE(mic_silent().load());
        ASSERT_TRUE(run(*sup, 1s, 6s));
        EXPECT_EQ(mic_silent().load(), c.flag);
        EXPECT_EQ(ui.count("warning meeting.micSilent"), c.warning ? 1u : 0u);
        EXPECT_EQ(ui.count("notify meeting.micSilent"), c.notification ? 1u : 0u);
    }
    // Speech before the minute is up: never silent.
    run_meeting();
    mic_silent().store(false);
    ui.seen.clear();
    ui.busy_dictating = false;
    speak();
    auto sup = supervise();
    ASSERT_TRUE(run(*sup, 1s, 65s));
    EXPECT_FALSE(mic_silent().load());
    EXPECT_FALSE(ui.saw("notify meeting.micSilent"));
}

TEST_F(SupervisorTest, TheSilenceCheckHearsTheMicrophoneAndThePcsSoundTogether) {
    struct Case {
        const char* name;
        bool mic_loud, sound_loud, microphone_at_start, silent;
    };
    const std::vector<Case> cases = {
        {"speakers only", false, true, true, false},
        {"microphone only", true, false, true, false},
        {"neither", false, false, true, true},
        {"speakers only, the microphone joined later", false, true, false, false},
        {"neither, the microphone joined later", false, false, false, true},
    };
    const auto where = state->meetings_pending_folder / "mix";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mic = std::make_shared<core::audio::SharedCaptureBuffer>();
        auto sound = std::make_shared<core::audio::SharedCaptureBuffer>();
        const auto push = [](core::audio::SharedCaptureBuffer& b, bool loud) {
            std::lock_guard lk(b.mu);
            core::audio::push_samples(b.buffer, std::vector<float>(16'000, loud ? 0.5f : 0.0f));
        };
        push(*mic, c.mic_loud);
        push(*sound, c.sound_loud);
        auto at = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now() - 10s);
        const auto id = fmt::format("windows-mix-{}", ++n);
        std::shared_ptr<speech::meeting::MeetingWriter> writer;
        if (c.microphone_at_start) {
            writer = speech::meeting::MeetingWriter::open(where, id, kUserId, mic, sound, at, {&sealer, {}, &clock});
        } else {
            writer = speech::meeting::MeetingWriter::open(where, id, kUserId, sound, std::nullopt, at,
                                                          {&sealer, {}, &clock});
            ASSERT_TRUE(writer->attach_second(mic, speech::meeting::SourceIndex::Microphone, 0));
        }
        const auto report = flush_recording(*writer, c.microphone_at_start);
        EXPECT_EQ(report.silent, c.silent);
        writer->drain(speech::meeting::MeetingWriter::Final::Yes, 0, 0);
    }
}

TEST_F(SupervisorTest, ALowDiskIsToldOnceAndANearlyFullOneStopsTheMeeting) {
    int stops = 0;
    starter.stop_and_save = [&] {
        ++stops;
        stop_meeting();
    };
    struct Case {
        const char* name;
        bool told_at_start;
        std::vector<std::uint64_t> free_mib;
        std::size_t low_notices;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"low twice", false, {900, 900, 5000}, 1, false},
        {"low, told by the start", true, {900, 900}, 0, false},
        {"nearly full", false, {900, 150}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_meeting();
        ui.seen.clear();
        stops = 0;
        auto sup = supervise(c.told_at_start);
        bool ticking = true;
        for (auto mib : c.free_mib) {
            free = mib << 20;
            if (!(ticking = run(*sup, 30s, 30s))) break;
        }
        EXPECT_EQ(ui.count("notify meeting.diskLow"), c.low_notices);
        EXPECT_EQ(ticking, !c.stopped);
        EXPECT_EQ(stops, c.stopped ? 1 : 0);
        EXPECT_EQ(ui.saw("notify meeting.diskFullStopped") && ui.saw("warning meeting.diskFullStopped"), c.stopped);
    }
    // Without a stop the meeting pauses, once, and is still watched.
    starter.stop_and_save = nullptr;
    run_meeting();
    ui.seen.clear();
    auto sup = supervise();
    free = std::uint64_t{100} << 20;
    ASSERT_TRUE(run(*sup, 30s, 90s));
    EXPECT_TRUE(meeting_clock->paused());
    EXPECT_EQ(ui.count("notify meeting.diskFullStopped"), 1u);
}

TEST_F(SupervisorTest, AnotherWindowsUserPausesTheMeetingAndComingBackResumesItUnlessSomethingElseHoldsIt) {
    struct Case {
        const char* name;
        bool paused_by_person, mic_gone;
        platform::MicrophonePrivacy privacy;
        bool paused_away, resumed;
    };
    const std::vector<Case> cases = {
        {"switched away and back", false, false, platform::MicrophonePrivacy::Allowed, true, true},
        {"paused by the person before", true, false, platform::MicrophonePrivacy::Allowed, false, false},
        {"the microphone went meanwhile", false, true, platform::MicrophonePrivacy::Allowed, true, false},
        {"Windows blocks the microphone now", false, false, platform::MicrophonePrivacy::Denied, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_meeting();
        ui.seen.clear();
        privacy = platform::MicrophonePrivacy::Allowed;
        away = false;
        if (c.paused_by_person) meeting_clock->pause(clock.steady_now());
        auto sup = supervise();
        away = true;
        ASSERT_TRUE(run(*sup, 1s, 3s));
        EXPECT_TRUE(meeting_clock->paused());
        EXPECT_EQ(ui.saw("notify meeting.pausedAway"), c.paused_away);
        sup->control().microphone_gone = c.mic_gone;
        privacy = c.privacy;
        test::LogCapture log;
        away = false;
        ASSERT_TRUE(run(*sup, 1s, 3s));
        EXPECT_EQ(meeting_clock->paused(), !c.resumed);
        EXPECT_EQ(ui.saw("notify meeting.resumedBack"), c.resumed);
        if (c.mic_gone) {
            EXPECT_TRUE(log.contains("the Windows session is back, the microphone is not; still paused"));
        }
    }
}

TEST_F(SupervisorTest, TheSupervisorEndsQuietlyWithItsMeetingAndStopsOneTheDiskRefuses) {
    run_meeting();
    auto sup = supervise();
    stop_meeting();
    ui.seen.clear();
    pass(1s);
    EXPECT_FALSE(sup->tick(clock.steady_now()));
    EXPECT_TRUE(ui.seen.empty()) << testing::PrintToString(ui.seen);

    // A writer that cannot reach the disk keeps the audio in memory: the meeting stops at the
    // first flush.
    std::ofstream(dir / "not-a-folder") << "a file";
    writable = false;
    int stops = 0;
    starter.stop_and_save = [&] {
        ++stops;
        stop_meeting();
    };
    run_meeting();
    sup = supervise();
    EXPECT_FALSE(run(*sup, 1s, 3s));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(ui.saw("notify meeting.onlyInMemory"));
    EXPECT_TRUE(ui.saw("warning meeting.onlyInMemory"));
}

// The real pieces on the simulated host: a meeting started as velto starts one, its supervisor
// ticking on a run time in real time.
class SupervisorRoadTest : public MeetingRig {
protected:
    SupervisorRoadTest() {
        host->remove_device(plain_mic);
        live = host->add_device(live_mic());
        host->set_default_input(live);
        {
            std::lock_guard lk(state->settings->lock);
            state->settings->record.meetingMicOnly = true;
            state->settings->path = dir / "settings.json";
        }
        service.on("GET", "/v1/me/permissions", signin::test_support::ScriptedResponse::json(200, "{}"));
        service.on("GET", "/v1/me/preferences", signin::test_support::ScriptedResponse::json(404, "{}"));
        starter.clock = nullptr;
        starter.runtime = &runtime;
        starter.sleep_counters = nullptr;
        const Starter base = starter;
        starter.supervise = [base](SuperviseStart s) { meeting::supervise(base, std::move(s)); };
    }
    // The meeting ends before the run time: its supervisor's last tick finds no meeting.
    ~SupervisorRoadTest() override {
        state->meeting.with([](auto& slot) {
            if (slot && slot->microphone) slot->microphone->stop();
            slot.reset();
        });
        std::this_thread::sleep_for(1500ms);
    }
    static platform::sim::SimulatedDeviceOptions live_mic() {
        return {.name = "Headset", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}, .live = true};
    }
    std::uint64_t bytes_on_disk() const {
        std::error_code ec;
        const auto n = std::filesystem::file_size(partial, ec);
        return ec ? 0 : n;
    }
    template <class Pred>
    static bool within(std::chrono::seconds limit, Pred done) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    core::base::Runtime runtime{2, 4};
    std::shared_ptr<platform::sim::SimulatedDevice> live;
    std::filesystem::path partial;
};

TEST_F(SupervisorRoadTest, TheFileGrowsWhileTheMeetingRecordsAndALostMicrophonePausesIt) {
    sign_in_directly();
    auto started = start(starter, std::string("en"), std::nullopt);
    ASSERT_TRUE(started) << started.error().display();
    partial = owner_folder(state->meetings_pending_folder, kUserId) / (started->id + ".partial.velto-audio");
    // About every 2 s the file takes what was recorded.
    const auto first = bytes_on_disk();
    ASSERT_TRUE(within(5s, [&] { return bytes_on_disk() > first; }));
    const auto second = bytes_on_disk();
    ASSERT_TRUE(within(5s, [&] { return bytes_on_disk() > second; }));

    // Paused, it stands.
    ASSERT_TRUE(pause(starter));
    const auto at_pause = bytes_on_disk();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(bytes_on_disk(), at_pause);
    ASSERT_TRUE(resume(starter, ByPerson::Yes));
    ASSERT_TRUE(within(5s, [&] { return bytes_on_disk() > at_pause; }));

    // The headset unplugged: the meeting pauses; plugged back, the person is told it stays paused.
    host->remove_device(live);
    ASSERT_TRUE(within(12s, [&] { return ui.saw("notify meeting.micGone"); }));
    EXPECT_TRUE(ui.saw("warning meeting.micGone"));
    EXPECT_TRUE(is_paused(*state));
    live = host->add_device(live_mic());
    host->set_default_input(live);
    ASSERT_TRUE(within(12s, [&] { return ui.saw("notify meeting.micBackPaused"); }));
    EXPECT_TRUE(ui.saw("notice meeting.micBackPaused"));
    EXPECT_TRUE(is_paused(*state));
}

}  // namespace
}  // namespace velto::app::meeting
