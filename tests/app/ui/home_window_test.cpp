/*
 * Checks where the home page appears and which pages may use its commands: it is a layer inside an
 * open web window, or a window of its own when no layer can be had. The fakes record what gets
 * built, and LayerApp lists its layers in windows() beside the real windows. Showing the home runs
 * partly on other threads, so tests poll with soon or call wait_for_home_threads before they look.
 * Much of the state involved belongs to the process, not to the app object, which is why the
 * fixture and several tests reset it.
 */
#include "app/ui/home_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/config/app_context.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "app/ui/indicator.h"
#include "app/ui/quit_answer.h"
#include "app/ui/web_window.h"
#include "app/windows/home_marks.h"
#include "tests/support/fake_window.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::ui {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms for up to 500 rounds, about 2.5 seconds, and returns once the condition holds.
// The condition runs on the test's thread while home threads may still be working.
bool soon(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // A last look after the final sleep, so a condition met during it still counts.
    return done();
}

// An application handle whose windows may hold layers; counts the layers it builds.
class LayerApp : public test::FakeWindowsApp {
public:
    // A refusal returns before anything is recorded, so built() holds successes alone. The entry
    // in parents is what makes the layer exist for focus_layer, windows and close_window.
    std::expected<void, std::string> add_layer(std::string_view window, const platform::LayerSpec& layer) override {
        std::lock_guard lk(mu_);
        if (refuse_layers) return std::unexpected(std::string("no webview here"));
        layers_built.push_back(std::string(window) + ":" + layer.label);
        specs.push_back(layer);
        parents[layer.label] = std::string(window);
        return {};
    }
    bool focus_layer(std::string_view label) override {
        std::lock_guard lk(mu_);
        return parents.contains(std::string(label));
    }
    std::vector<platform::WindowInfo> windows() const override {
        auto out = FakeWindowsApp::windows();
        std::lock_guard lk(mu_);
        for (const auto& [label, parent] : parents) out.push_back({label, "velto://localhost/", true, true, parent});
        return out;
    }
    // Looks among the layers first and asks the base only if none has the label; the inner braces
    // release mu_ before that call. layers_built keeps its entry, so a layer closed and built
    // again is listed twice.
    bool close_window(std::string_view label) override {
        {
            std::lock_guard lk(mu_);
            if (parents.erase(std::string(label)) > 0) return true;
        }
        return FakeWindowsApp::close_window(label);
    }
    std::vector<std::string> built() const {
        std::lock_guard lk(mu_);
        return layers_built;
    }

    // Makes add_layer fail with a fixed message, which the tests then look for in the log.
    bool refuse_layers = false;
    std::vector<std::string> layers_built;
    std::vector<platform::LayerSpec> specs;
    // Maps a layer's label to the window that holds it, so a label stands in one window at a time.
    std::map<std::string, std::string> parents;

private:
    // Mutable because windows() and built() are const and still have to lock it.
    mutable std::mutex mu_;
};

class HomeWindowTest : public ::testing::Test {
protected:
    HomeWindowTest() {
        // Clears what an earlier test left behind; the layer generation, for one, is expected to
        // be 0 at the start of a test below.
        detail::reset_home_window();
        detail::reset_records();
        authority->table = config::build_access_table("https://app.velto.test");
        // The app and the test share one authority, so a test can replace or drop the table and
        // the code under test meets the change.
        app.state().manage(authority);
    }
    ~HomeWindowTest() override {
        // Home threads may still be using app, and members are destroyed after this body, so the
        // wait comes first.
        detail::wait_for_home_threads();
        detail::reset_home_window();
    }

    std::shared_ptr<config::PermissionAuthority> authority = std::make_shared<config::PermissionAuthority>();
    LayerApp app;
};

TEST(WindowPlacement, KeptInsideTheWorkAreaCentredAndNeverBelowTheFloor) {
    struct Case {
        MonitorArea monitor;
        WindowPlacement expected;
    };
    // Traced for a wanted size of 1280 x 840. First case: the height is 728 - 64 = 664, and the
    // place is half of what is left, (1366 - 1280) / 2 = 43 and (728 - 664) / 2 = 32. Second: the
    // work area is 1280 x 720 in logical units, which gives 1256 x 656 and, doubled, 2512 x 1312
    // pixels. Third: the floor of 320 beats the 300 available, the minimum size comes down to it,
    // and the window starts at the area's corner, as centring would put it at 90, 40.
    const Case cases[] = {
        // 1366 x 728 at scale 1: the height gives way, the minimum height stays.
        {{1.0, {0, 0, 1366, 768}, {0, 0, 1366, 728}}, {1280, 664, 800, 480, {1280, 664}, {43, 32}}},
        // 2560 x 1440 at scale 2: 24 across and 64 down stay free.
        {{2.0, {0, 0, 2560, 1440}, {0, 0, 2560, 1440}}, {1256, 656, 800, 480, {2512, 1312}, {24, 64}}},
        // A work area smaller than the floor: 320 x 320 at its corner, larger than it.
        {{1.0, {100, 50, 300, 300}, {100, 50, 300, 300}}, {320, 320, 320, 320, {320, 320}, {100, 50}}},
    };
    for (const auto& c : cases) EXPECT_EQ(place_on(c.monitor, 1280, 840, 800, 480), c.expected) << c.monitor.work.width;
}

TEST_F(HomeWindowTest, ANewWindowGetsItsColoursAndItsPlaceOnTheCursorsMonitor) {
    class Screens : public LayerApp {
    public:
        // Lies on the monitor below, whose left edge is at 1920, so the window's place must be
        // counted from there and not from 0.
        std::expected<platform::WindowPoint, std::string> cursor_position() const override {
            return platform::WindowPoint{2000, 300};
        }
        std::expected<std::vector<platform::MonitorInfo>, std::string> monitors() const override {
            return std::vector<platform::MonitorInfo>{{{1920, 0, 1366, 768}, {1920, 0, 1366, 728}, 1.0}};
        }
    } screens;
    screens.create_window({"home", "velto://localhost/", "velto", true});
    auto window = screens.controls["home"];

    prepare_window(screens, "home", 1280, 840, 800, 480);
    EXPECT_EQ(window->title_bar, (platform::TitleBarColours{0xF6F5F1, 0x2B2D31, 0xE3E2DF}));
    EXPECT_EQ(window->size, (platform::WindowSize{1280, 664}));
    EXPECT_EQ(window->position, (platform::WindowPoint{1920 + 43, 32}));
}

TEST_F(HomeWindowTest, WithTheWebWindowOpenTheHomeIsItsNoticeLayerBuiltOnceThenRaised) {
    test::LogCapture log;
    app.create_window({"home", "velto://localhost/", "velto", true});
    app.create_window({"velto", "https://app.velto.test/", "velto", true});
    app.create_window({"velto-local", "http://velto.localhost/", "velto", true});

    show_home(app);
    // Both conditions are needed: the running flag being down does not say that a layer was built.
    ASSERT_TRUE(soon([&] { return !home_notice_running().load() && app.built().size() == 1; }));
    EXPECT_EQ(app.built()[0], "velto:home-notice");
    EXPECT_FALSE(app.visible("home"));
    // Not visible could also mean hidden; the list shows that the home window is really gone.
    bool home_left = false;
    for (const auto& w : app.windows()) home_left = home_left || w.label == "home";
    EXPECT_FALSE(home_left);
    const auto& layer = app.specs[0];
    EXPECT_EQ(layer.url, "velto://localhost/");
    EXPECT_EQ(layer.init_scripts, std::vector<std::string>{"document.documentElement.classList.add('notice-page')"});
    EXPECT_EQ(layer.size, (platform::WindowSize{480, 180}));  // the fake window's inner size
    EXPECT_TRUE(layer.navigation("velto://localhost/settings"));
    EXPECT_FALSE(layer.navigation("https://app.velto.test/"));
    // The layer's page calls with the home window's commands.
    const config::Caller caller{"velto", "home-notice", platform::PageKind::Local, "velto://localhost/"};
    EXPECT_TRUE(authority->table->allows("status", caller));

    // The layer stands by now, so this request sends it the home-page event and builds nothing.
    show_home(app);
    ASSERT_TRUE(soon([&] { return !home_notice_running().load() && app.saw("home-notice:home-page"); }));
    EXPECT_EQ(app.built().size(), 1u);
}

TEST_F(HomeWindowTest, WithoutAVisibleWebWindowTheHomeWindowOpens) {
    // The last field is false: a hidden web window does not count, since a layer inside it would
    // not be seen.
    app.create_window({"velto", "https://app.velto.test/", "velto", false});
    show_home(app);
    ASSERT_TRUE(soon([&] { return app.visible("home"); }));
    EXPECT_TRUE(app.built().empty());
    EXPECT_FALSE(home_notice_running().load());
}

TEST_F(HomeWindowTest, ANoticeLayerThatCannotBeBuiltLeavesTheHomeToItsOwnWindow) {
    test::LogCapture log;
    // The web window is visible here, so the layer is tried first; the refusal leads to the home
    // window and its reason goes to the log.
    app.refuse_layers = true;
    app.create_window({"velto", "https://app.velto.test/", "velto", true});
    show_home(app);
    ASSERT_TRUE(soon([&] { return app.visible("home"); }));
    EXPECT_TRUE(log.contains("notice layer: no webview here"));
}

TEST_F(HomeWindowTest, TheYourVeltoLayerIsBuiltOnceAndAMissingWindowLeavesTheGenerationAlone) {
    // No window called velto exists yet, so the call fails and the generation stays at 0.
    EXPECT_FALSE(open_your_velto_layer(app, "velto"));
    EXPECT_EQ(layer_generation().load(), 0u);

    app.create_window({"velto", "https://app.velto.test/", "velto", true});
    EXPECT_TRUE(open_your_velto_layer(app, "velto"));
    EXPECT_TRUE(open_your_velto_layer(app, "velto"));
    EXPECT_EQ(app.built(), std::vector<std::string>{"velto:your-velto"});
    EXPECT_TRUE(app.saw("your-velto:home-page"));
    // The generation counts successful requests, not builds: two calls, one layer.
    EXPECT_EQ(layer_generation().load(), 2u);
    EXPECT_TRUE(app.specs[0].init_scripts.empty());

    // Wanted in the other web window: built afresh there.
    app.create_window({"velto-local", "http://velto.localhost/", "velto", true});
    EXPECT_TRUE(open_your_velto_layer(app, "velto-local"));
    EXPECT_EQ(app.built().back(), "velto-local:your-velto");
    EXPECT_EQ(app.parents.at("your-velto"), "velto-local");

    test::LogCapture log;
    // The layer now stands in velto-local, so asking for it in velto needs a new build, and that
    // build is refused.
    app.refuse_layers = true;
    EXPECT_FALSE(open_your_velto_layer(app, "velto"));
    EXPECT_TRUE(log.contains("Your velto layer: no webview here"));
}

TEST_F(HomeWindowTest, TheLayerGrantIsAddedOnceAndTriedAgainAfterAFailure) {
    test::LogCapture log;
    const config::Caller caller{"velto", "your-velto", platform::PageKind::Local, "velto://localhost/"};
    // Without a table the grant has nowhere to go. This failure must not be remembered as done, or
    // the calls after the table is back would skip the work.
    authority->table.reset();
    grant_layer_commands(app);
    EXPECT_TRUE(log.contains("Your velto layer: its commands could not be granted"));

    authority->table = config::build_access_table("https://app.velto.test");
    const auto before = authority->table->grant_count();
    grant_layer_commands(app);
    grant_layer_commands(app);
    EXPECT_TRUE(authority->table->allows("status", caller));
    EXPECT_GT(authority->table->grant_count(), before);
    // Taken once the grant is in, so an equal count after one more call shows that a repeat adds
    // no duplicate.
    const auto after = authority->table->grant_count();
    grant_layer_commands(app);
    EXPECT_EQ(authority->table->grant_count(), after);
    // A layer that went to a remote page gets nothing.
    EXPECT_FALSE(authority->table->allows(
        "status", {"velto", "your-velto", platform::PageKind::Remote, "https://app.velto.test/"}));
}

TEST_F(HomeWindowTest, TheAppShownEventGoesOnlyToTheExpectedOrigin) {
    test::TempDir dir;
    app.state().manage(state::make_app_state(core::service::Environment::Prod, dir.path()));
    app.create_window({"velto", "https://app.velto.test/", "velto", true});
    app.create_window({"velto-local", "http://velto.localhost/", "velto", true});
    app.create_window({"home", "velto://localhost/", "velto", true});
    tell_app_shown(app, "velto-local");
    // The home window is not a web window, so nothing is evaluated in it: two calls leave one
    // script.
    tell_app_shown(app, "home");
    ASSERT_EQ(app.evaluated.size(), 1u);
    // The script checks the origin again inside the page, so a window that has moved to another
    // site gets no event; the window.top test keeps embedded frames out.
    EXPECT_EQ(app.evaluated[0],
              "velto-local:if (window.top === window && location.origin === \"http://velto.localhost\") { "
              "window.dispatchEvent(new CustomEvent(\"mirt:app-shown\")); }");
    tell_app_shown(app, "velto");
    ASSERT_EQ(app.evaluated.size(), 2u);
    EXPECT_TRUE(app.evaluated[1].starts_with("velto:if (window.top === window && location.origin === \"https://"));
}

TEST_F(HomeWindowTest, TheHomeHasAQuestionWhileAnyOfItsQuestionsWaits) {
    test::TempDir dir;
    const auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    windows::detail::reset_home_marks();
    EXPECT_FALSE(home_has_question(*state));
    // Each source on its own, and gone again once it is answered or taken.
    auto quit = new_quit_question();
    EXPECT_TRUE(home_has_question(*state));
    answer_quit(false);
    EXPECT_FALSE(home_has_question(*state));
    // This flag does not belong to the state object made above, so the test has to lower it again
    // itself.
    signin::sign_out_ask_flags().question_waiting = true;
    EXPECT_TRUE(home_has_question(*state));
    signin::sign_out_ask_flags().question_waiting = false;
    windows::stamp_meeting_consent(5'000);
    EXPECT_TRUE(home_has_question(*state));
    EXPECT_TRUE(windows::meeting_consent_pending()) << "a look that leaves the stamp";
    windows::detail::reset_home_marks();
    EXPECT_FALSE(home_has_question(*state));
}

// A shell whose window builds wait at a gate the test opens: two requests meet while the first
// build is still under way.
class GatedApp : public test::FakeWindowsApp {
public:
    // Counts the arrival before waiting, so the test can tell that a build is under way. The lock
    // is released before the base call. Once open is set it stays set, and later builds pass
    // straight through.
    bool create_window(const platform::WindowSpec& window) override {
        {
            std::unique_lock lk(mu_);
            ++arrived;
            changed.notify_all();
            changed.wait(lk, [&] { return open; });
        }
        return FakeWindowsApp::create_window(window);
    }
    void wait_arrived(int n) {
        std::unique_lock lk(mu_);
        // Returns after 10 seconds even if nobody came, without reporting it; the later check of
        // arrivals() is what fails then.
        changed.wait_for(lk, 10s, [&] { return arrived >= n; });
    }
    void let_through() {
        std::lock_guard lk(mu_);
        open = true;
        changed.notify_all();
    }
    int arrivals() {
        std::lock_guard lk(mu_);
        return arrived;
    }

private:
    std::mutex mu_;
    // Serves both directions, arrivals and the opening of the gate, so notify_all is used:
    // notify_one could wake a waiter whose condition has not changed.
    std::condition_variable changed;
    int arrived = 0;
    bool open = false;
};

TEST(HomeWindowRequests, TwoRequestsCloseTogetherBuildOneWindowWithoutAnError) {
    detail::reset_home_window();
    test::LogCapture log;
    {
        GatedApp app;
        open_home_window(app);
        // Holds the test until the first build stands at the gate, so the next two requests really
        // meet it half done.
        app.wait_arrived(1);
        open_home_window(app);
        show_home(app);
        // Has to come before the wait for the threads, because the building thread cannot finish
        // while the gate is shut.
        app.let_through();
        detail::wait_for_home_threads();
        EXPECT_EQ(app.arrivals(), 1);
        EXPECT_TRUE(app.visible("home"));
        // Once it stands, a request raises it.
        open_home_window(app);
        // Needed again before the block ends, since app is destroyed there and no home thread may
        // still be using it.
        detail::wait_for_home_threads();
        EXPECT_EQ(app.arrivals(), 1);
    }
    EXPECT_FALSE(log.contains("exists already"));
    detail::reset_home_window();
}

// A task holding a handle on a shell that goes meanwhile (as a home-window thread may outlive its
// test's shell): it reaches the shell's members only while they stand.
TEST(HomeWindowRequests, AHandleOnAShellThatGoesReachesNothingOfItAfterwards) {
    // How the task's calls overlap with the destruction depends on timing, so one round would
    // prove little.
    for (int round = 0; round < 200; ++round) {
        auto app = std::make_unique<test::FakeApp>();
        // With a window open, an empty list from the handle later shows that it no longer reaches
        // the shell.
        app->create_window({"home", "velto://localhost/", "velto", true});
        const auto live = state::LiveApp::of(*app);
        std::atomic<bool> going{false};
        // The results are dropped, as either answer is right while the shell goes. The thread
        // refers to live and going, so it is joined before they leave scope.
        std::thread task([&] {
            while (!going.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                (void)live->windows();
                (void)live->create_window({"other", "velto://localhost/", "velto", false});
            }
        });
        // Releases the task just before the shell is destroyed, so that its calls can fall before,
        // during and after that.
        going = true;
        app.reset();
        task.join();
        EXPECT_TRUE(live->windows().empty());
        // A handle made over that one afterwards (a task that hands its shell on) reaches nothing
        // either, and never touches the shell that went.
        const auto handed_on = state::LiveApp::of(*live);
        EXPECT_TRUE(handed_on->windows().empty());
        EXPECT_FALSE(handed_on->create_window({"third", "velto://localhost/", "velto", false}));
    }
}

TEST(DictationPhase, TheSamePhaseIsNeverToldTwiceInARow) {
    // The last phase told is kept outside app, so one left by an earlier test could swallow the
    // first Listening.
    reset_indicator();
    test::FakeApp app;
    using Phase = IndicatorState::Phase;
    for (const auto phase : {Phase::Listening, Phase::Listening, Phase::Done, Phase::Meeting})
        tell_dictation_phase(app, phase);
    // Four calls give two rounds of events, each to home-notice and then to home. The list holds
    // no phases, so it fixes the number of rounds and not which phase each one carried.
    EXPECT_EQ(app.emitted, (std::vector<std::string>{"home-notice:dictation-phase", "home:dictation-phase",
                                                     "home-notice:dictation-phase", "home:dictation-phase"}));
}

}  // namespace
}  // namespace velto::app::ui
