#include "app/dictation/dictation_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/base/log.h"
#include "tests/app/dictation/flow_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::dictation {
namespace {

using core::shortcuts::ShortcutEvent;
using test_support::kAnn;

// The loop on its own thread over a live microphone that hears a voice-like tone.
class DictationLoopTest : public test_support::FlowRig {
protected:
    DictationLoopTest() {
        open_history(kAnn);
        detail::reset_last_take_start();
        host->remove_device(mic);
        auto tone = std::make_shared<platform::Wav>();
        tone->format = {16000, 1, platform::SampleFormat::F32};
        tone->f32 = voice(16'000);
        live = host->add_device({.name = "Live microphone",
                                 .capture = true,
                                 .format = {16000, 1, platform::SampleFormat::F32},
                                 .live = true,
                                 .live_source = tone});
        host->set_default_input(live);
    }
    ~DictationLoopTest() override {
        events->close();
        loop.join();
    }
    void start() {
        auto shared = std::shared_ptr<const TakeFlow>(&flow, [](const TakeFlow*) {});
        loop = std::thread([this, shared] { supervise_loop(shared, events); });
    }
    void use_shortcut(std::string keys) {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.shortcut = std::move(keys);
    }
    void send(ShortcutEvent e) { events->send(e); }
    static void wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    std::shared_ptr<platform::sim::SimulatedDevice> live;
    std::shared_ptr<shortcuts::ShortcutChannel> events = std::make_shared<shortcuts::ShortcutChannel>();
    std::thread loop;
};

TEST_F(DictationLoopTest, AHeldShortcutBecomesAPastedDictation) {
    start();
    send(ShortcutEvent::Pressed);
    EXPECT_TRUE(eventually([&] { return shared_ui.has("listening"); }));
    EXPECT_EQ(live->streams_built(), 1u);
    wait(700);
    send(ShortcutEvent::Released);
    ASSERT_TRUE(eventually([&] { return history().size() == 1; }));
    EXPECT_TRUE(eventually([&] { return shared_ui.has("done"); }));
    EXPECT_EQ(field(), history().front().text);
    EXPECT_GE(history().front().duration_ms, 600u);
    const auto seen = shared_ui.seen();
    const std::vector<std::string> start_events = {
        R"(track control_used {"screen":"keyboard","control":"shortcut_dictation","via":"key"})",
        "track dictation_started", "cue start", "listening"};
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), start_events);
    EXPECT_TRUE(eventually([&] { return dictations_in_flight() == 0; }));
}

TEST_F(DictationLoopTest, QuickTapsAndRefusedPressesLeaveNoTraceBefore150Ms) {
    // Ctrl + Alt with no take in the last 600 s waits 150 ms before it opens the microphone.
    use_shortcut("Ctrl+Alt");
    start();
    send(ShortcutEvent::Pressed);
    send(ShortcutEvent::Released);
    // Nobody signed in: the refusal shows only once it is still pending 150 ms after the press.
    sign_out();
    send(ShortcutEvent::Pressed);
    send(ShortcutEvent::Cancelled);
    wait(400);
    EXPECT_EQ(live->streams_built(), 0u);
    EXPECT_TRUE(shared_ui.seen().empty()) << ::testing::PrintToString(shared_ui.seen());
    EXPECT_EQ(dictations_in_flight(), 0);

    send(ShortcutEvent::Pressed);
    EXPECT_TRUE(eventually([&] { return shared_ui.has("home"); }));
    EXPECT_EQ(shared_ui.seen(),
              (std::vector<std::string>{"usage error.signInNeeded", "error error.signInNeeded", "home"}));
    send(ShortcutEvent::Released);
}

TEST_F(DictationLoopTest, ASignOutDropsTheTakeAndALockEndsItWithoutAPaste) {
    start();
    velto::test::LogCapture log;
    send(ShortcutEvent::Pressed);
    ASSERT_TRUE(eventually([&] { return shared_ui.has("listening"); }));
    sign_out();
    EXPECT_TRUE(eventually([&] { return log.contains("take dropped: the session ended"); }));
    EXPECT_TRUE(eventually([&] { return shared_ui.has("hidden"); }));
    send(ShortcutEvent::Released);

    sign_in(kAnn);
    shared_ui.clear();
    send(ShortcutEvent::Pressed);
    ASSERT_TRUE(eventually([&] { return shared_ui.has("listening"); }));
    wait(600);
    locked = true;
    ASSERT_TRUE(eventually([&] { return history().size() == 1; }));
    EXPECT_TRUE(shared_ui.has("notify dictation.locked"));
    EXPECT_EQ(field(), "");
    send(ShortcutEvent::Released);
}

TEST_F(DictationLoopTest, AFailedRunStartsAgainAndTheClosedChannelEndsTheLoop) {
    shared_ui.listening_throws = true;
    velto::test::LogCapture log;
    start();
    send(ShortcutEvent::Pressed);
    ASSERT_TRUE(
        eventually([&] { return log.contains("dictation loop stopped (the indicator broke); starting it again"); }));
    EXPECT_TRUE(eventually([&] { return shared_ui.has("crash velto-error:dictation-loop"); }));
    send(ShortcutEvent::Released);
    // The new run still hears the shortcut.
    send(ShortcutEvent::Pressed);
    EXPECT_TRUE(eventually([&] { return shared_ui.has("listening"); }));
    send(ShortcutEvent::Cancelled);
    events->close();
    loop.join();
    EXPECT_TRUE(log.contains("dictation loop ended: the shortcut's channel closed"));
    loop = std::thread([] {});
}

// The channel closes when velto quits: a take still recording then ends there, unheard and
// unpasted, and the log says so.
TEST_F(DictationLoopTest, AQuitWhileTheShortcutIsHeldDropsTheTakeWithALine) {
    velto::test::LogCapture log;
    start();
    send(ShortcutEvent::Pressed);
    ASSERT_TRUE(eventually([&] { return shared_ui.has("listening"); }));
    wait(300);
    events->close();
    loop.join();
    loop = std::thread([] {});
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const core::base::LogRecord& r) {
        return std::regex_match(r.message,
                                std::regex("take dropped: velto quits while it records \\([0-9]+ ms held\\)"));
    }));
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(field(), "");
}

TEST(StartAtOnce, ChordsOfCtrlAndAltWaitUnlessADictationWasRecent) {
    struct Case {
        const char* shortcut;
        bool meeting;
        bool recent;
        bool at_once;
    };
    const Case cases[] = {
        {"Ctrl+Alt", false, false, false},           {"Ctrl+Win", false, false, true}, {"Ctrl+Alt", true, false, true},
        {"Ctrl+Right Ctrl+Alt", false, false, true}, {"Ctrl+Alt", false, true, true},  {"not keys", false, false, true},
    };
    auto state = state::make_app_state(core::service::Environment::Prod, "/nonexistent");
    TakeFlow flow;
    flow.dictation.state = state.get();
    for (const auto& c : cases) {
        detail::reset_last_take_start();
        {
            std::lock_guard lk(state->settings->lock);
            state->settings->record.shortcut = c.shortcut;
        }
        flow.meeting_running = [&] { return c.meeting; };
        if (c.recent) {
            Take take;
            take_started(flow, take);
        }
        EXPECT_EQ(start_at_once(flow), c.at_once) << c.shortcut << " meeting " << c.meeting << " recent " << c.recent;
    }
}

}  // namespace
}  // namespace velto::app::dictation
