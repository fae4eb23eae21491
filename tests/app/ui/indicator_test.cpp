#include "app/ui/indicator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/service/client.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace {

using Phase = IndicatorState::Phase;

TEST(IndicatorState, ThePillGetsThePhaseFirstAndOnlyItsOwnFields) {
    const std::pair<IndicatorState, std::string> cases[] = {
        {{}, R"({"phase":"hidden"})"},
        {{.phase = Phase::Listening, .level = 0.25f}, R"({"phase":"listening","level":0.25,"handsFree":false})"},
        {{.phase = Phase::Listening, .level = std::nanf(""), .hands_free = true},
         R"({"phase":"listening","level":null,"handsFree":true})"},
        {{.phase = Phase::Transcribing, .message = "x"}, R"({"phase":"transcribing"})"},
        {{.phase = Phase::Done, .copied_only = true}, R"({"phase":"done","copiedOnly":true})"},
        {{.phase = Phase::Error, .message = "Minutes used up"}, R"({"phase":"error","message":"Minutes used up"})"},
        {{.phase = Phase::Working, .message = "Rewriting…"}, R"({"phase":"working","message":"Rewriting…"})"},
        {{.phase = Phase::MeetingPaused, .seconds = 75}, R"({"phase":"meetingPaused","seconds":75})"},
        {{.phase = Phase::Velto, .seconds = 75, .colour = "navy"}, R"({"phase":"velto","seconds":75,"colour":"navy"})"},
    };
    for (const auto& [state, json] : cases) EXPECT_EQ(state.to_json().dump(), json);
}

class IndicatorTest : public ::testing::Test {
protected:
    IndicatorTest() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path() / "data");
        state->api = std::make_shared<const core::service::ApiClient>(
            core::service::ApiClient::make("https://api.example.test/base"));
        // The pill's timers would outlive the test's application: none start here.
        auto hooks = saved_;
        hooks.after = [](std::chrono::milliseconds, std::function<void()>) {};
        set_indicator_hooks(hooks);
    }
    ~IndicatorTest() override {
        set_indicator_hooks(saved_);
        reset_indicator();
    }
    struct PillApp final : test::FakeApp {
        std::vector<std::string> phases;
        void emit_to(std::string_view label, std::string_view event, platform::Json payload) override {
            if (label != "indicator") return;
            phases.push_back(std::string(label) + " " + std::string(event) + " " + payload.dump());
        }
    };

    IndicatorHooks saved_ = indicator_hooks();
    test::TempDir dir;
    std::shared_ptr<state::AppState> state;
};

TEST_F(IndicatorTest, TextsOfKeysAreTheCataloguesWithTheServicesHost) {
    EXPECT_EQ(text_for(*state, "voiceEdit.done"), "Changed – Ctrl+Z undoes it");
    EXPECT_EQ(text_for(*state, "voiceEdit.secureField"), "velto does not edit password fields.");
    EXPECT_EQ(text_for(*state, "network.refused"), "This network blocks velto. Ask IT to allow api.example.test.");
    EXPECT_EQ(
        text_for(*state, "network.proxyAuth"),
        "Your network's proxy wants a sign-in that velto can't give. Ask IT to allow api.example.test without it.");
    // A key the catalogue does not hold gives the empty text.
    EXPECT_EQ(text_for(*state, "voiceEdit.noSuchKey"), "");
}

TEST_F(IndicatorTest, OnlyThePillsWindowHearsOfItsStateAndTheLogOfEachChange) {
    PillApp app;
    show_indicator(app, {.phase = Phase::Notice, .message = "hi"});
    EXPECT_TRUE(app.phases.empty()) << "no pill window: nothing is sent";

    ASSERT_TRUE(app.create_window({"home", "home.html", "home", true}));
    ASSERT_TRUE(app.create_window({"indicator", "indicator.html", "indicator", false}));
    IndicatorHand hand(app, state);
    test::LogCapture log;
    hand.show({.phase = Phase::Listening, .level = 0.5f}, "listening");
    hand.show({.phase = Phase::Listening, .level = 0.75f}, "listening");
    hand.show({.phase = Phase::Notice, .message = hand.text("voiceEdit.done")}, "notice voiceEdit.done");
    EXPECT_EQ(app.phases, (std::vector<std::string>{
                              R"(indicator phase {"phase":"listening","level":0.5,"handsFree":false})",
                              R"(indicator phase {"phase":"listening","level":0.75,"handsFree":false})",
                              R"(indicator phase {"phase":"notice","message":"Changed – Ctrl+Z undoes it"})",
                          }));
    std::vector<std::string> lines;
    for (const auto& r : log.records())
        if (r.message.starts_with("indicator: ")) lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"indicator: listening", "indicator: notice voiceEdit.done"}));
}

// A shell without pages (no WebView2 runtime): the pill's window never shows and gets nothing;
// its messages reach the person as notifications, the passing states without text do not.
TEST_F(IndicatorTest, WithoutPagesThePillStaysHiddenAndItsMessagesAreNotified) {
    PillApp app;
    app.no_pages = "The WebView2 loader is missing";
    ASSERT_TRUE(app.create_window({"indicator", "indicator.html", "indicator", false}));
    show_indicator(app, {.phase = Phase::Listening, .level = 0.5f});
    show_indicator(app, {.phase = Phase::Working, .message = "Saving your recording…"});
    show_indicator(app, {.phase = Phase::Done});
    show_indicator(app, {.phase = Phase::Error, .message = "Minutes used up"});
    show_indicator(app, {.phase = Phase::Notice, .message = "Changed"});
    show_indicator(app, {.phase = Phase::Meeting, .seconds = 3});
    show_indicator(app, {});
    EXPECT_TRUE(app.phases.empty());
    EXPECT_FALSE(app.windows()[0].visible);
    EXPECT_EQ(app.notification_bodies,
              (std::vector<std::string>{"Saving your recording…", "Minutes used up", "Changed"}));
}

}  // namespace
}  // namespace velto::app::ui
