// The recording bar's presses over a stand-in record control: the window check, the phase a press
// leaves and the one after the recorder's answer, the end that waits for a pause under way (and is
// dropped for a later bar), a failed press's text key and log line, an end that asks for an import
// pass only when the recorder had stopped by itself, and the recording flag's changes.
#include "app/velto_import/take_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/velto_import/recording_flag.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/records.h"
#include "tests/app/velto_import/bar_rig.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::test::take_control_test {
namespace {

using namespace std::chrono_literals;
using namespace velto::app::velto_import;
namespace vi = velto::core::velto_import;

struct PressRig : bar_rig::BarTest {
    std::mutex mu;
    std::vector<bool> asked;
    std::function<RecordOutcome(bool)> answer = [](bool) { return RecordOutcome::done(); };

    PressRig() : BarTest("velto-presses") {
        detail::reset_pending_end();
        auto h = hooks();
        h.spawn = [](std::function<void()>) {};
        h.signed_in_user = [](platform::App&) { return std::optional<std::string>("user-ann"); };
        h.record_control = [this](bool start) {
            {
                std::lock_guard lk(mu);
                asked.push_back(start);
            }
            return answer(start);
        };
        set_bar_hooks(h);
        show_recording(app);
        note_take_name("A001.dat");
    }
    ~PressRig() override { detail::reset_pending_end(); }
    std::size_t asks() {
        std::lock_guard lk(mu);
        return asked.size();
    }
};

TEST_F(PressRig, OnlyTheIndicatorMayPress) {
    EXPECT_EQ(velto_record_pause(app, "home"), std::unexpected(std::string("not from this window")));
    EXPECT_EQ(velto_record_resume(app, "your-velto"), std::unexpected(std::string("not from this window")));
    EXPECT_EQ(velto_record_end(app, ""), std::unexpected(std::string("not from this window")));
    EXPECT_EQ(bar_phase(), TakePhase::Running);
    EXPECT_EQ(asks(), 0u);
}

TEST_F(PressRig, PauseResumeAndEndReachTheRecorderAndKeepTheTakes) {
    clock.advance(3s);
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    EXPECT_EQ(bar_phase(), TakePhase::Paused);
    clock.advance(5s);
    EXPECT_EQ(bar_view(clock.steady_now())->seconds, 3u);
    // A second pause, or a resume that was not paused, sends nothing.
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    EXPECT_EQ(asks(), 1u);

    answer = [](bool) { return RecordOutcome::done("A002.dat"); };
    EXPECT_TRUE(velto_record_resume(app, "indicator"));
    EXPECT_EQ(bar_phase(), TakePhase::Running);
    EXPECT_EQ(names(), (std::vector<std::string>{"A001.dat", "A002.dat"}));
    EXPECT_TRUE(velto_record_resume(app, "indicator"));
    EXPECT_EQ(asks(), 2u);
    clock.advance(2s);
    EXPECT_EQ(bar_view(clock.steady_now())->seconds, 5u);

    // The stop comes back done: the bar ends without asking for a pass (the follower asks).
    answer = [](bool) { return RecordOutcome::done(); };
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_FALSE(bar_holds_take());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(asked, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "velto-imports"));
}

TEST_F(PressRig, AResumeAlreadySoAddsNoName) {
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    answer = [](bool) { return RecordOutcome::already_there(); };
    EXPECT_TRUE(velto_record_resume(app, "indicator"));
    EXPECT_EQ(bar_phase(), TakePhase::Running);
    EXPECT_EQ(names(), std::vector<std::string>{"A001.dat"});
}

TEST_F(PressRig, AnEndWhilePausedOrAlreadyStoppedAsksForAPass) {
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_FALSE(bar_holds_take());
    EXPECT_EQ(asks(), 1u);  // the pause only: the recorder stands still
    EXPECT_EQ(passes, 1);

    show_recording(app);
    answer = [](bool) { return RecordOutcome::already_there(); };
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_FALSE(bar_holds_take());
    EXPECT_EQ(passes, 2);
}

TEST_F(PressRig, AFailedPressShowsItsTextAndRunsOnFromTheFailure) {
    struct Case {
        RecordFailure failure;
        std::string key;
    } cases[] = {{RecordFailure::LinkLost, "velto.recordNoAnswer"},
                 {RecordFailure::NoAnswer, "velto.recordNoAnswer"},
                 {RecordFailure::Busy, "velto.recordNotDone"},
                 {RecordFailure::Moved, "velto.recordNotDone"}};
    for (const auto& c : cases) {
        LogCapture log;
        answer = [&](bool) { return RecordOutcome::failed(c.failure); };
        const auto before = bar_view(clock.steady_now())->seconds;
        EXPECT_EQ(velto_record_pause(app, "indicator"), std::unexpected(c.key));
        EXPECT_TRUE(log.contains(std::string("Your velto: a press in the recording bar did not go through (") +
                                 std::string(failure_name(c.failure)) + ")"));
        EXPECT_EQ(bar_phase(), TakePhase::Running);
        clock.advance(1s);
        EXPECT_EQ(bar_view(clock.steady_now())->seconds, before + 1);
        EXPECT_EQ(velto_record_end(app, "indicator"), std::unexpected(c.key));
        EXPECT_EQ(bar_phase(), TakePhase::Running);
    }
    // A failed resume stays paused.
    answer = [](bool) { return RecordOutcome::done(); };
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    answer = [](bool) { return RecordOutcome::failed(RecordFailure::Conflict); };
    EXPECT_EQ(velto_record_resume(app, "indicator"), std::unexpected(std::string("velto.recordNotDone")));
    EXPECT_EQ(bar_phase(), TakePhase::Paused);
}

TEST_F(PressRig, AnEndDuringAPauseWaitsForItForTheSameBarOnly) {
    // The first answer waits until the test lets it go; the answer itself never changes while a
    // press waits in it.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> waiting;
    std::atomic<int> calls{0};
    RecordOutcome held_outcome = RecordOutcome::done();
    answer = [&](bool) {
        if (calls.fetch_add(1) == 0) {
            waiting.set_value();
            released.wait();
            return held_outcome;
        }
        return RecordOutcome::done();
    };
    auto pause = std::async(std::launch::async, [&] { return velto_record_pause(app, "indicator"); });
    waiting.get_future().wait();
    EXPECT_EQ(bar_phase(), TakePhase::Pausing);
    // A second pause and the end answer at once, sending nothing.
    EXPECT_TRUE(velto_record_pause(app, "indicator"));
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_EQ(asks(), 1u);
    release.set_value();
    EXPECT_TRUE(pause.get());
    // The pause ended paused; the waiting end then ended the bar without the recorder.
    EXPECT_FALSE(bar_holds_take());
    EXPECT_EQ(asks(), 1u);
    EXPECT_EQ(passes, 1);
}

TEST_F(PressRig, AnEndArmedForABarThatWentIsDropped) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> waiting;
    std::atomic<int> calls{0};
    answer = [&](bool) {
        if (calls.fetch_add(1) == 0) {
            waiting.set_value();
            released.wait();
            return RecordOutcome::failed(RecordFailure::LinkLost);
        }
        return RecordOutcome::done();
    };
    auto pause = std::async(std::launch::async, [&] { return velto_record_pause(app, "indicator"); });
    waiting.get_future().wait();
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    // The link ended and a new recording shows before the pause comes back.
    link_ended(app);
    show_recording(app);
    release.set_value();
    EXPECT_FALSE(pause.get());
    EXPECT_EQ(bar_phase(), TakePhase::Running);
    EXPECT_EQ(calls.load(), 1);
}

// A take started with the recorder's button is named only by the recorder's next running-time
// report. A pause pressed before it waits for the name (a stopped take is never named), so the
// recording keeps both takes; a name that never comes holds the stop 6 s at most; an end with no
// named take at all does not wait.
TEST(UnnamedTake, AStopWaitsForTheRecordersNameOfTheTake) {
    core::base::ManualClock clock(core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No);
    FakeApp app;
    TempDir dir{"velto-unnamed"};
    std::atomic<int> stops{0};
    detail::reset_bar();
    detail::reset_pending_end();
    BarHooks hooks;
    hooks.clock = &clock;
    hooks.spawn = [](std::function<void()>) {};
    hooks.signed_in_user = [](platform::App&) { return std::optional<std::string>("user-ann"); };
    hooks.data_folder = [&](platform::App&) { return std::optional(dir.path()); };
    hooks.record_control = [&](bool start) {
        if (start) return RecordOutcome::done("A002.dat");
        stops.fetch_add(1);
        return RecordOutcome::done();
    };
    set_bar_hooks(hooks);
    auto waits_on_clock = [&](std::size_t n) {
        for (int i = 0; i < 500 && clock.sleeps().size() < n; ++i) std::this_thread::sleep_for(2ms);
        return clock.sleeps().size() >= n;
    };

    show_recording(app);
    auto pause = std::async(std::launch::async, [&] { return velto_record_pause(app, "indicator"); });
    ASSERT_TRUE(waits_on_clock(1));
    EXPECT_EQ(stops.load(), 0);
    EXPECT_EQ(bar_phase(), TakePhase::Pausing);
    note_take_name("A001.dat");
    EXPECT_TRUE(pause.get());
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(velto_record_resume(app, "indicator"));
    // The resumed take was named by the recorder's answer: its end goes at once.
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_EQ(stops.load(), 2);
    const auto groups = vi::read_take_groups(core::store::real_file_ops(),
                                             vi::import_folder(dir.path(), "user-ann") / vi::kTakeGroupsFile);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front().names, (std::vector<std::string>{"A001.dat", "A002.dat"}));

    // No name comes: the stop goes when the wait is over.
    show_recording(app);
    const auto before = clock.sleeps().size();
    pause = std::async(std::launch::async, [&] { return velto_record_pause(app, "indicator"); });
    ASSERT_TRUE(waits_on_clock(before + 1));
    EXPECT_EQ(stops.load(), 2);
    clock.advance(6s);
    EXPECT_TRUE(pause.get());
    EXPECT_EQ(stops.load(), 3);
    EXPECT_EQ(bar_phase(), TakePhase::Paused);
    link_ended(app);

    // One unnamed take ends alone: nothing to wait for.
    show_recording(app);
    EXPECT_TRUE(velto_record_end(app, "indicator"));
    EXPECT_EQ(stops.load(), 4);
    EXPECT_FALSE(bar_holds_take());
    detail::reset_bar();
}

TEST(RecordingFlag, OnlyAChangeIsLoggedAndTold) {
    FakeApp app;
    set_recording(&app, false);
    LogCapture log;
    set_recording(&app, false);
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(app.saw("home:velto-recording-changed"));
    set_recording(&app, true);
    EXPECT_TRUE(recorder_recording());
    set_recording(&app, true);
    set_recording(&app, false);
    EXPECT_TRUE(log.contains("Your velto: recording started"));
    EXPECT_TRUE(log.contains("Your velto: recording ended"));
    EXPECT_EQ(std::count(app.emitted.begin(), app.emitted.end(), "home:velto-recording-changed"), 2);

    set_connect_main_action(&app, false);
    set_connect_main_action(&app, true);
    set_connect_main_action(&app, true);
    EXPECT_TRUE(connect_main_action());
    EXPECT_TRUE(log.contains("Your velto: the main action is Connect velto"));
    set_connect_main_action(nullptr, false);
    EXPECT_TRUE(log.contains("Your velto: the main action is Start recording"));
}

}  // namespace
}  // namespace velto::test::take_control_test
