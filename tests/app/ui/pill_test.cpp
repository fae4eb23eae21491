// The indicator pill's timing, placement, drag and button watch on a fake shell: monitors, a
// cursor and windows in memory, a test clock, and timers that fire when the test says so.
#include "app/ui/pill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "app/ui/indicator.h"
#include "core/base/runtime.h"
#include "core/service/client.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace {

using namespace std::chrono_literals;
using Phase = IndicatorState::Phase;
using platform::WindowPoint;
using platform::WindowSize;
using platform::WorkArea;

using PillWindow = test::FakeWindow;

class PillApp final : public test::FakeWindowsApp {
public:
    std::vector<platform::MonitorInfo> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    WindowPoint cursor{960, 540};
    std::vector<std::string> phases;  // the "phase" payloads the pill's page got

    void emit_to(std::string_view label, std::string_view event, platform::Json payload) override {
        if (label == kIndicatorLabel && event == "phase") phases.push_back(payload["phase"].get<std::string>());
        FakeApp::emit_to(label, event, std::move(payload));
    }
    std::expected<WindowPoint, std::string> cursor_position() const override { return cursor; }
    std::expected<std::vector<platform::MonitorInfo>, std::string> monitors() const override { return screens; }

    PillWindow& pill() { return control(kIndicatorLabel); }
    bool pill_visible() { return visible(kIndicatorLabel); }
};

class PillTest : public ::testing::Test {
protected:
    PillTest() {
        reset_indicator();
        saved_ = indicator_hooks();
        IndicatorHooks hooks;
        hooks.clock = &clock;
        hooks.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
            timers.emplace_back(d, std::move(fn));
        };
        hooks.meeting_running = [this](platform::App&) { return meeting; };
        hooks.full_screen = [this](std::optional<platform::ScreenPoint>) { return full_screen; };
        hooks.foreground_rect = [] { return std::optional<platform::ScreenRect>(); };
        set_indicator_hooks(hooks);
        app.create_window({std::string(kIndicatorLabel), "velto://localhost/indicator.html", "velto", false});
    }
    ~PillTest() override {
        set_indicator_hooks(saved_);
        reset_indicator();
    }
    // Fires the timers started so far, in order.
    void fire_timers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& [lasts, fn] : due) fn();
    }

    core::base::ManualClock clock{core::base::Clock::system_time(std::chrono::seconds(1'700'000'000)),
                                  core::base::AutoAdvance::No};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    bool meeting = false;
    bool full_screen = false;
    PillApp app;

private:
    IndicatorHooks saved_;
};

TEST(IndicatorDurations, EachPassingStateHoldsThePillForItsTime) {
    const auto message = [](Phase phase, std::size_t chars) {
        return IndicatorState{.phase = phase, .message = std::string(chars, 'a')};
    };
    const std::pair<IndicatorState, std::optional<std::chrono::milliseconds>> cases[] = {
        {message(Phase::Error, 41), 3500ms},
        {message(Phase::Notice, 42), 3520ms},
        {message(Phase::Warning, 483), 29'980ms},
        {message(Phase::Error, 484), 30'000ms},
        {message(Phase::Error, 90'000), 30'000ms},
        {message(Phase::Error, 0), 3500ms},
        // Characters, not bytes: 42 two-byte letters.
        {{.phase = Phase::Error,
          .message =
              [] {
                  std::string s;
                  for (int i = 0; i < 42; ++i) s += "é";
                  return s;
              }()},
         3520ms},
        {{.phase = Phase::Done}, 900ms},
        {{.phase = Phase::Done, .copied_only = true}, 2500ms},
        {{.phase = Phase::Listening}, 2000ms},
        {{.phase = Phase::Transcribing}, 180'000ms},
        {{.phase = Phase::Working}, 180'000ms},
        {{}, std::nullopt},
        {{.phase = Phase::Meeting, .seconds = 4}, std::nullopt},
    };
    for (const auto& [state, lasts] : cases)
        EXPECT_EQ(indicator_duration(state), lasts) << state.to_json().dump().substr(0, 40);
}

TEST_F(PillTest, ADoneStateShowsThePillAndItsTimerHidesItUnlessANewerStateCame) {
    show_indicator(app, {.phase = Phase::Done});
    EXPECT_TRUE(app.pill_visible());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 900ms);
    fire_timers();
    EXPECT_FALSE(app.pill_visible());
    EXPECT_EQ(app.phases, (std::vector<std::string>{"done", "hidden"}));

    // A notice, then a listening state before the notice's timer fires: the old timer does nothing.
    show_indicator(app, {.phase = Phase::Notice, .message = "Saved"});
    show_indicator(app, {.phase = Phase::Listening, .level = 0.5f});
    fire_timers();
    EXPECT_TRUE(app.pill_visible());
    EXPECT_EQ(app.phases.back(), "listening");
    EXPECT_TRUE(app.saw("home:dictation-phase"));
}

TEST_F(PillTest, AMeetingTickWaitsForThePassingStateAndHiddenGivesThePillBackToTheMeeting) {
    meeting = true;
    show_indicator(app, {.phase = Phase::Listening, .level = 0.1f});
    clock.advance(1000ms);
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 10});
    EXPECT_EQ(app.phases.back(), "listening") << "1 s after the listening update the tick is only kept";
    clock.advance(1000ms);
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 12});
    EXPECT_EQ(app.phases.back(), "meeting");
    // A notice during the meeting: its timer brings the meeting back.
    show_indicator(app, {.phase = Phase::Notice, .message = "Uploading"});
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 13});
    fire_timers();
    EXPECT_EQ(app.phases.back(), "meeting");
    EXPECT_TRUE(app.pill_visible());
    // The meeting ended: hidden hides, though the stale standing state is kept.
    meeting = false;
    show_indicator(app, {});
    EXPECT_FALSE(app.pill_visible());
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 14});
    EXPECT_EQ(app.phases.back(), "hidden") << "a meeting state while none runs is dropped";
}

TEST_F(PillTest, RecorderStatesGiveWayToMeetingsAndEndWithTheRecording) {
    show_recorder_state(app, {.phase = Phase::Velto, .seconds = 3, .colour = "navy"});
    EXPECT_TRUE(app.phases.empty()) << "no recording bar: dropped";
    set_recording_bar(true);
    meeting = true;
    show_recorder_state(app, {.phase = Phase::Velto, .seconds = 3, .colour = "navy"});
    EXPECT_TRUE(app.phases.empty()) << "a meeting has the pill";
    meeting = false;
    show_recorder_state(app, {.phase = Phase::VeltoPaused, .seconds = 4, .colour = "navy"});
    EXPECT_EQ(app.phases.back(), "veltoPaused");
    set_recording_bar(false);
    end_recorder_indicator(app);
    EXPECT_EQ(app.phases.back(), "hidden");
    EXPECT_FALSE(app.pill_visible());
}

TEST_F(PillTest, AFullScreenPresentationHidesAStandingPillWithoutAnEvent) {
    meeting = true;
    full_screen = true;
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 1});
    EXPECT_TRUE(app.phases.empty());
    EXPECT_FALSE(app.pill_visible());
    full_screen = false;
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 2});
    EXPECT_TRUE(app.pill_visible());
}

TEST_F(PillTest, ThePillGoesToTheBottomCentreAtTheMonitorsScaleAndRepeatsWithinASecondDoNotMoveIt) {
    app.screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5}};
    show_indicator(app, {.phase = Phase::Listening});
    EXPECT_EQ(app.pill().position, (WindowPoint{600, 779}));
    EXPECT_EQ(app.pill().size, (WindowSize{720, 270}));
    const int moves = app.pill().moves;
    clock.advance(500ms);
    show_indicator(app, {.phase = Phase::Listening, .level = 0.3f});
    EXPECT_EQ(app.pill().moves, moves);
    // No monitor: the state goes to the page, the window stays hidden and no timer starts.
    show_indicator(app, {});
    app.screens.clear();
    show_indicator(app, {.phase = Phase::Done});
    EXPECT_FALSE(app.pill_visible());
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(app.phases.back(), "done");
}

TEST_F(PillTest, AStandingPillSitsOverTheWebWindowAndStepsAsideWhenTheWebPageIsCovered) {
    meeting = true;
    app.create_window({"velto", "https://app.velto.app/", "velto", true});
    auto& web = *app.controls.at("velto");
    web.position = {0, 0};
    web.size = {1920, 1040};
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 1});
    // Centred on the web window, its bottom 80 pixels above the window's.
    EXPECT_EQ(app.pill().position, (WindowPoint{720, 1040 - 180 - 80}));

    test::TempDir dir;
    app.state().manage(state::make_app_state(core::service::Environment::Prod, dir.path() / "data"));
    pill_covered(app, "home", std::nullopt, true);
    EXPECT_EQ(app.pill().position, (WindowPoint{720, 780})) << "only the application's own web pages count";
    pill_covered(app, "velto", std::string("https://app.velto.app/notes"), true);
    // The body's right edge 24 pixels inside the work area, its top 64 below the area's top.
    EXPECT_EQ(app.pill().position, (WindowPoint{1920 - 24 - 300 - 90, 64 - 128}));
    pill_covered(app, "velto", std::string("https://app.velto.app/notes"), false);
    EXPECT_EQ(app.pill().position, (WindowPoint{720, 780}));
    // A minimised web window counts as absent: the default bottom centre.
    web.minimized = true;
    replace_indicator(app);
    EXPECT_EQ(app.pill().position, (WindowPoint{720, 1040 - 180 + 6}));
}

TEST_F(PillTest, ADragMovesByTheScaledDistanceKeepsThePlaceAndTheNextStartUsesIt) {
    test::TempDir dir;
    auto record = state::make_app_state(core::service::Environment::Prod, dir.path() / "data");
    app.state().manage(record);
    EXPECT_TRUE(pill_place(app, "move", 10, 10)) << "no drag: nothing moves";
    EXPECT_EQ(pill_place(app, "fly", std::nullopt, std::nullopt), std::unexpected(std::string("no such action: fly")));

    // A passing pill cannot be picked.
    show_indicator(app, {.phase = Phase::Done});
    ASSERT_TRUE(pill_place(app, "pick", std::nullopt, std::nullopt));
    EXPECT_FALSE(pill_dragging());

    meeting = true;
    clock.advance(1000ms);  // the done state's time is up
    show_meeting_state(app, {.phase = Phase::Meeting, .seconds = 1});
    const WindowPoint origin = app.pill().position;
    app.pill().scale = 1.5;
    ASSERT_TRUE(pill_place(app, "pick", std::nullopt, std::nullopt));
    ASSERT_TRUE(pill_place(app, "move", 10.5, -3));
    EXPECT_EQ(app.pill().position, (WindowPoint{origin.x + 16, origin.y - 5}));
    app.pill().scale = 1.25;
    ASSERT_TRUE(pill_place(app, "move", 10.4, std::nullopt));
    EXPECT_EQ(app.pill().position, (WindowPoint{origin.x + 13, origin.y}));
    ASSERT_TRUE(pill_place(app, "move", std::nan(""), 5));
    EXPECT_EQ(app.pill().position, origin);
    // Dragged far past the right edge: the body stops 8 pixels inside the work area.
    ASSERT_TRUE(pill_place(app, "end", 5000, 0));
    EXPECT_EQ(app.pill().position.x, 1920 - 8 - 300 - 90);
    EXPECT_FALSE(pill_dragging());
    const auto file = record->data_folder / "pill-place.json";
    EXPECT_EQ(test::read_text(file), R"({"x":1522,"y":)" + std::to_string(origin.y) + "}");

    // A transient state during a drag ends it; the next end writes nothing.
    ASSERT_TRUE(pill_place(app, "pick", std::nullopt, std::nullopt));
    show_indicator(app, {.phase = Phase::Listening});
    std::filesystem::remove(file);
    ASSERT_TRUE(pill_place(app, "end", 1, 1));
    EXPECT_FALSE(std::filesystem::exists(file));

    // The next start reads the kept place; a monitor that was unplugged pulls it in.
    test::write_text(file, R"({"x":-1900,"y":300})");
    reset_indicator();
    PillApp next;
    next.state().manage(record);
    ASSERT_TRUE(create_indicator(next));
    EXPECT_EQ(next.pill().position, (WindowPoint{720, 866})) << "built at the bottom centre";
    EXPECT_TRUE(next.pill().ignores_mouse);
    const auto frame = kept_place_frame(next);
    ASSERT_TRUE(frame);
    EXPECT_EQ((WindowPoint{frame->x, frame->y}), (WindowPoint{8 - 90, 300}));
    next.close_window(kIndicatorLabel);  // the button watch ends with the window
    std::this_thread::sleep_for(600ms);
}

TEST_F(PillTest, TheMouseReachesTheWindowOnlyOverAReportedButton) {
    bool gone = false;
    show_indicator(app, {.phase = Phase::Listening});
    EXPECT_FALSE(mouse_over_pill(app, gone)) << "no buttons: the whole window lets the mouse through";
    on_pill_buttons(app, R"([{"x":90,"y":128,"w":300,"h":36},[300,131,30,30]])");
    app.cursor = {app.pill().position.x + 100, app.pill().position.y + 140};
    EXPECT_TRUE(mouse_over_pill(app, gone));
    app.cursor = {app.pill().position.x + 60, app.pill().position.y + 140};
    EXPECT_FALSE(mouse_over_pill(app, gone));
    EXPECT_EQ(pill_body(), (PillButton{90, 128, 300, 36}));
    // A passing state empties the list.
    show_indicator(app, {.phase = Phase::Transcribing});
    app.cursor = {app.pill().position.x + 100, app.pill().position.y + 140};
    EXPECT_FALSE(mouse_over_pill(app, gone));
    EXPECT_FALSE(gone);
    app.close_window(kIndicatorLabel);
    mouse_over_pill(app, gone);
    EXPECT_TRUE(gone);
}

TEST(PillFiles, TheKeptPlaceIsReadStrictly) {
    const std::pair<std::string, std::optional<KeptPlace>> cases[] = {
        {R"({"x":-1000000,"y":1000000})", KeptPlace{-1'000'000, 1'000'000}},
        {R"({"x":1000001,"y":0})", std::nullopt},
        {R"({"y":5,"x":7,"other":[1]})", KeptPlace{7, 5}},
        {"[7,5]", KeptPlace{7, 5}},
        {R"({"x":7})", std::nullopt},
        {R"({"x":7,"x":8,"y":1})", std::nullopt},
        {R"({"x":7.5,"y":1})", std::nullopt},
        {" {\"x\":1,\"y\":2}\n", KeptPlace{1, 2}},
        {R"({"x":1,"y":2}{"x":1,"y":2})", std::nullopt},
        {"[1,2,3]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, place] : cases) EXPECT_EQ(parse_kept_place(text), place) << text;
}

TEST(PillFiles, ThePagesButtonsAreCheckedAsAWhole) {
    const std::string b = R"({"x":0,"y":0,"w":10,"h":10})";
    const std::pair<std::string, std::size_t> cases[] = {
        {"[" + b + "," + b + "," + b + "," + b + "]", 4},
        {"[" + b + "," + b + "," + b + "," + b + "," + b + "]", 0},
        {R"([{"x":0,"y":0,"w":10,"h":48}])", 1},
        {R"([{"x":0,"y":0,"w":10,"h":48.5}])", 0},
        {R"([{"x":100,"y":0,"w":380,"h":10}])", 1},
        {R"([{"x":101,"y":0,"w":380,"h":10}])", 0},
        {R"([{"x":0,"y":0,"w":0,"h":10}])", 0},
        {R"([[1,2,3,4],{"x":0,"y":-1,"w":1,"h":1}])", 0},
        {R"([[1,2,3,4]] x)", 0},
        {"[]", 0},
    };
    for (const auto& [payload, count] : cases) EXPECT_EQ(parse_pill_buttons(payload).size(), count) << payload;
    EXPECT_EQ(largest_button(parse_pill_buttons(R"([[0,0,10,10],[20,0,20,5],[0,0,5,5]])")), (PillButton{20, 0, 20, 5}));
}

TEST(PillGeometry, TheNearestWorkAreaHoldsTheBodyAndTiesGoToTheEarlierMonitor) {
    const std::vector<MonitorArea> two{{1.0, {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}},
                                       {1.0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    // The body's centre right on the seam between them: the first one wins.
    const auto tie = clamp_to_work_area(-240, 500, kDefaultPillBody, two);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->monitor.work.x, -1920);
    EXPECT_EQ(tie->x, -8 - 300 - 90);
    // Off every monitor below: pulled back up.
    const auto below = clamp_to_work_area(100, 5000, kDefaultPillBody, two);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->y, 1040 - 8 - 36 - 128);
    EXPECT_FALSE(clamp_to_work_area(0, 0, kDefaultPillBody, {}));
    EXPECT_EQ(drag_target({0, 0}, 1e12, 0, 1.0).x, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace velto::app::ui
