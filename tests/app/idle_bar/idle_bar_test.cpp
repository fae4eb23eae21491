// The idle bar on a fake shell: its window on a fake monitor, the rules that put it aside, the
// delayed close, the command's actions and answer, and the recording options' menu and presses.
#include "app/idle_bar/idle_bar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/state/app_state.h"
#include "core/settings/settings_file.h"
#include "platform/popup_menu.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"

namespace velto::app::idle_bar {
namespace {

using namespace std::chrono_literals;
using Kind = platform::PopupItem::Kind;

class FakeMenus final : public platform::PopupMenus {
public:
    std::vector<std::vector<platform::PopupItem>> shown;
    std::optional<std::string> refusal;
    std::expected<void, std::string> show(platform::App&, std::string_view label,
                                          const std::vector<platform::PopupItem>& items) override {
        if (refusal) return std::unexpected(*refusal);
        EXPECT_EQ(label, kLabel);
        shown.push_back(items);
        return {};
    }
};

class BarApp final : public test::FakeWindowsApp {
public:
    bool create_window(const platform::WindowSpec& wanted) override {
        EXPECT_EQ(wanted.floating.has_value(), wanted.label == kLabel) << wanted.label;
        return FakeWindowsApp::create_window(wanted);
    }
    test::FakeWindow& bar() { return control(kLabel); }
    ui::IndicatorFrame frame() { return {bar().position.x, bar().position.y, bar().size.width, bar().size.height}; }
    bool shown() { return visible(kLabel); }
};

class IdleBarTest : public ::testing::Test {
protected:
    IdleBarTest() {
        reset();
        saved_ = idle_bar_hooks();
        IdleBarHooks hooks;
        hooks.full_screen = [this] { return full_screen; };
        hooks.monitor = [this](platform::App&) { return monitor; };
        hooks.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
            timers.emplace_back(d, std::move(fn));
        };
        hooks.request_meeting_start = [this](platform::App&) { ++meeting_starts; };
        hooks.meeting_keys = [this] { return meeting_keys; };
        hooks.every_second = [this](std::function<bool()> step) { tick = std::move(step); };
        set_idle_bar_hooks(hooks);
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        app.state().manage(state);
        app.state().manage<platform::PopupMenus>(menus);
        sign_in();
        create(app);
    }
    ~IdleBarTest() override {
        set_idle_bar_hooks(saved_);
        reset();
    }
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"token", {"ann", std::nullopt, std::nullopt}},
                                               session::CheckGeneration::No, 0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    void fire_timers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& [lasts, fn] : due) {
            EXPECT_EQ(lasts, kCollapseDelay);
            fn();
        }
    }
    platform::Json act(std::string_view action) {
        auto answer = run_action(app, action);
        EXPECT_TRUE(answer) << action << ": " << answer.error();
        return answer.value_or(nullptr);
    }
    core::settings::Settings file_settings() { return core::settings::load(state->settings_path).first; }

    test::TempDir dir;
    BarApp app;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<FakeMenus> menus = std::make_shared<FakeMenus>();
    std::optional<ui::MonitorArea> monitor = ui::MonitorArea{1.0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    bool full_screen = false;
    std::optional<core::shortcuts::KeyPreset> meeting_keys;
    int meeting_starts = 0;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::function<bool()> tick;

private:
    IdleBarHooks saved_;
};

TEST_F(IdleBarTest, ItSitsClosedAboveTheWorkAreaAndOpensAtTheMonitorsScale) {
    EXPECT_FALSE(app.shown()) << "made hidden; the first tick shows it";
    ASSERT_TRUE(tick && tick());
    EXPECT_TRUE(app.shown());
    EXPECT_EQ(app.frame(), (ui::IndicatorFrame{922, 1018, 76, 18}));
    const int moves = app.bar().moves;
    place(app);
    EXPECT_EQ(app.bar().moves, moves) << "a bar in place gets no request";

    monitor = ui::MonitorArea{1.5, {1920, 0, 2880, 1620}, {1920, 0, 2880, 1580}};
    place(app);
    EXPECT_EQ(app.frame(), (ui::IndicatorFrame{1920 + (2880 - 114) / 2, 1580 - 6 - 27, 114, 27}));
    act("open");
    EXPECT_TRUE(is_open());
    EXPECT_EQ(app.frame(), (ui::IndicatorFrame{1920 + (2880 - 540) / 2, 1580 - 6 - 126, 540, 126}));
}

TEST_F(IdleBarTest, ItStepsAsideClosedForEachRuleAndComesBackClosed) {
    const std::pair<std::string, std::function<void(bool)>> rules[] = {
        {"nobody signed in",
         [this](bool on) {
             if (on)
                 state->session->end_locally();
             else
                 sign_in();
         }},
        {"the indicator is up", [this](bool on) { indicator_changed(app, on); }},
        {"full screen in front", [this](bool on) { full_screen = on; }},
        {"no pages in this shell (no WebView2 runtime)",
         [this](bool on) { app.no_pages = on ? std::optional<std::string>("no runtime") : std::nullopt; }},
        {"no monitor",
         [this](bool on) {
             monitor =
                 on ? std::nullopt
                    : std::optional<ui::MonitorArea>(ui::MonitorArea{1.0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}});
         }},
    };
    for (const auto& [name, set] : rules) {
        act("open");
        ASSERT_TRUE(app.shown()) << name;
        set(true);
        place(app);
        EXPECT_FALSE(app.shown()) << name;
        EXPECT_FALSE(is_open()) << name;
        act("open");
        EXPECT_FALSE(app.shown()) << name << ": the page's open does not bring it back";
        set(false);
        place(app);
        EXPECT_TRUE(app.shown()) << name;
        EXPECT_EQ(app.frame().height, 18u) << name << " comes back closed";
    }
}

TEST_F(IdleBarTest, OnlyTheLastOfQuickOpensAndClosesCounts) {
    act("open");
    act("close");
    act("open");
    fire_timers();
    EXPECT_TRUE(is_open()) << "an open within 450 ms keeps the bar open";
    EXPECT_EQ(app.frame().height, 84u);

    act("close");
    act("close");
    ASSERT_EQ(timers.size(), 2u);
    auto first = std::move(timers[0].second);
    first();
    EXPECT_TRUE(is_open()) << "the first close gave way to the second";
    timers.erase(timers.begin());
    fire_timers();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(app.frame(), (ui::IndicatorFrame{922, 1018, 76, 18}));
}

TEST(IdleBarCaps, KeyCapsInTheLanguage) {
    const std::tuple<std::string, std::string, std::vector<std::string>> cases[] = {
        {"de", "Ctrl+Win", {"Strg", "Win"}},
        {"fr", "Ctrl+Alt+Shift+M", {"Ctrl", "Alt", "Maj", "M"}},
        {"es", "Right Ctrl + Space", {"Ctrl der.", "Espacio"}},
        {"nl", "Right Alt+Space", {"Alt Gr", "Spatiebalk"}},
        {"en", " Ctrl ++ Right Ctrl+Space ", {"Ctrl", "Right Ctrl", "Space"}},
        {"ar", "Space+Right Alt", {"مسافة", "Alt Gr"}},
        {"xx", "Shift+Win", {"Shift", "Win"}},
        {"de", "Off", {"Off"}},
        {"de", "ctrl+win", {"ctrl", "win"}},
        {"de", "", {}},
    };
    for (const auto& [language, keys, caps] : cases) EXPECT_EQ(key_caps(language, keys), caps) << language << keys;
}

TEST_F(IdleBarTest, TheAnswerAndTheActions) {
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.shortcut = "Ctrl+Nope";
        state->settings->record.uiLanguage = "de";
    }
    auto refused = run_action(app, "OPEN");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no such action: OPEN");
    EXPECT_FALSE(is_open()) << "nothing is carried out";

    const auto words = act("words");
    EXPECT_EQ(words.dump(), R"({"language":"de","dictateKeys":["Strg","Win"],"meetingKeys":[],"dictation":false})");
    meeting_keys = core::shortcuts::KeyPreset::Off;
    EXPECT_EQ(act("dictate")["meetingKeys"], platform::Json::array({"Off"}));
    meeting_keys = core::shortcuts::KeyPreset::CtrlFamily;
    EXPECT_EQ(act("words")["meetingKeys"], platform::Json::array({"Strg", "Alt", "Umschalt", "M"}));

    act("record");
    EXPECT_EQ(meeting_starts, 1);
    EXPECT_TRUE(app.windows().size() == 1) << "record opens no window";
    act("quick-note");
    EXPECT_EQ(meeting_starts, 2);
    EXPECT_TRUE(std::ranges::any_of(app.windows(), [](const auto& w) { return w.label == "home"; }));
}

TEST_F(IdleBarTest, TheRecordingOptionsAndTheirPresses) {
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.uiLanguage = "en";
    }
    act("open");
    act("options");
    ASSERT_EQ(menus->shown.size(), 1u);
    const std::vector<platform::PopupItem> expected{
        {Kind::Plain, "idle-header", "Record note", false, false},
        {Kind::Check, "idle-mic-and-sound", "Mic and call audio", true, true},
        {Kind::Check, "idle-mic-only", "Mic only", true, false},
        {Kind::Separator, "", "", true, false},
        {Kind::Check, "idle-open-note", "Open the note when recording starts", true, false},
        {Kind::Plain, "idle-meeting-settings", "Meeting settings…", true, false},
    };
    EXPECT_EQ(menus->shown[0], expected);
    ASSERT_EQ(timers.size(), 1u) << "the bar closes after the menu";

    // The microphone items are one choice: the chosen one pressed again writes nothing.
    menus->press(app, "idle-mic-only");
    EXPECT_TRUE(file_settings().meetingMicOnly);
    std::filesystem::remove(state->settings_path);
    menus->press(app, "idle-mic-only");
    EXPECT_FALSE(std::filesystem::exists(state->settings_path));
    menus->press(app, "idle-open-note");
    EXPECT_TRUE(file_settings().openNoteOnStart);
    menus->press(app, "idle-open-note");
    EXPECT_FALSE(file_settings().openNoteOnStart);
    menus->press(app, "tray-quit");
    menus->press(app, "idle-header");
    EXPECT_TRUE(app.exits.empty());

    act("options");
    ASSERT_EQ(menus->shown.size(), 2u);
    EXPECT_FALSE(menus->shown[1][1].checked);
    EXPECT_TRUE(menus->shown[1][2].checked);

    // A menu that does not show is a warning; the answer comes and the bar still closes.
    menus->refusal = "no menu here";
    timers.clear();
    EXPECT_TRUE(run_action(app, "options"));
    EXPECT_EQ(timers.size(), 1u);
    // Without the bar's window nothing shows and nothing closes.
    app.close_window(kLabel);
    timers.clear();
    menus->refusal.reset();
    EXPECT_TRUE(run_action(app, "options"));
    EXPECT_EQ(menus->shown.size(), 2u);
    EXPECT_TRUE(timers.empty());
}

}  // namespace
}  // namespace velto::app::idle_bar
