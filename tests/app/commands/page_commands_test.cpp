/*
 * Sends the page commands through invoke_handler as a web view would, checking that label, address
 * and origin together decide who is let in, and then what the app's own pages are answered. The
 * microphone settings and the sync are also called directly with a ManualClock, so their limits of
 * seconds pass without real waiting. Recorder plays the linked recorder and counts the looks and
 * passes that sync_velto makes. The start of the last sync outlives a single test, so tests that
 * depend on it begin with forget_home_sync_start.
 */
#include "app/commands/page_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "app/commands/home_commands.h"
#include "app/local_web/home_functions.h"
#include "core/base/runtime.h"
#include "tests/support/fake_app.h"

namespace velto::test::page_commands_test {
namespace {

using namespace std::chrono_literals;
using app::commands::Json;
using app::local_web::HomeSyncAnswer;
using app::local_web::RecorderPages;
using app::local_web::SyncCaller;

// An origin of nullopt is a request that came without one, which is refused even when label and
// address are right.
struct Caller {
    std::string label;
    std::string url;
    std::optional<std::string> origin;
};
const Caller kScreens{"velto-local", "http://velto.localhost/settings", "http://velto.localhost"};

// One invoke of the command from the caller, its one answer.
platform::InvokeResult call(FakeApp& app, const std::string& command, const Caller& from) {
    platform::InvokeRequest req;
    req.window = req.webview = from.label;
    req.url = from.url;
    req.origin = from.origin;
    req.command = command;
    std::promise<platform::InvokeResult> answer;
    // The future works whether the callback runs before invoke_handler returns or later on another
    // thread.
    auto got = answer.get_future();
    EXPECT_TRUE(app::commands::invoke_handler(app, std::move(req),
                                              [&answer](platform::InvokeResult r) { answer.set_value(std::move(r)); }));
    EXPECT_EQ(got.wait_for(10s), std::future_status::ready) << command;
    return got.get();
}

// Every name here is tried against every refused caller. A new command for these pages needs an
// entry to be covered by that test.
const char* const kPageCommands[] = {
    "stop_recording_from_home", "open_microphone_settings", "microphone_access_state",     "your_velto_page_available",
    "sync_velto_from_home",     "update_state_from_home",   "open_dictation_from_settings"};

TEST(PageCommands, EveryCallerButTheAppsOwnPagesIsRefusedBeforeAnythingIsRead) {
    const Caller others[] = {
        {"velto", "https://elsewhere.test/", "https://elsewhere.test"},
        {"velto-local", "http://velto.localhost/", "https://elsewhere.test"},  // a frame of another origin
        {"velto-local", "http://velto.localhost/", std::nullopt},
        {"home", "velto://localhost/", "velto://localhost"},
    };
    for (const auto& from : others) {
        FakeApp app;  // no application record: a command that read anything would fail otherwise
        for (const char* command : kPageCommands) {
            const auto answer = call(app, command, from);
            // Must stop the test on a success, since error() may only be read from a refused
            // answer.
            ASSERT_FALSE(answer) << command;
            EXPECT_EQ(answer.error(), "refused") << command << " from " << from.label << " " << from.url;
        }
        // open_microphone_settings is among the commands, so an empty list shows that it was
        // refused before it opened anything.
        EXPECT_TRUE(app.opened.empty());
    }
}

TEST(PageCommands, TheAppsOwnPagesGetTheirAnswers) {
    FakeApp app;
    // Otherwise a sync started by an earlier test could count as less than 2 s old here.
    app::local_web::detail::forget_home_sync_start();
    EXPECT_EQ(*call(app, "stop_recording_from_home", kScreens), Json(nullptr));
    const auto access = call(app, "microphone_access_state", kScreens);
    ASSERT_TRUE(access);
    // The answer depends on the machine the test runs on, so each of the three words is accepted.
    EXPECT_TRUE(*access == "allowed" || *access == "blocked" || *access == "unknown") << access->dump();
    EXPECT_EQ(*call(app, "your_velto_page_available", kScreens), Json(false));
    // Compared as text, so the names and the order of the fields count too.
    EXPECT_EQ(call(app, "sync_velto_from_home", kScreens)->dump(), R"({"importing":0,"current":0})");
    EXPECT_EQ(call(app, "update_state_from_home", kScreens)->dump(), R"({"state":"none","version":null})");
}

TEST(PageCommands, TheMicrophoneSettingsOpenAtMostOnceIn2Seconds) {
    FakeApp app;
    core::base::ManualClock clock;
    EXPECT_TRUE(app::commands::open_microphone_settings(app, clock).has_value());
    clock.advance(1'000ms);
    // A call inside the 2 s still reports success; it just opens nothing, so the page shows no
    // error for a double click.
    EXPECT_TRUE(app::commands::open_microphone_settings(app, clock).has_value());
    EXPECT_EQ(app.opened, (std::vector<std::string>{std::string(app::commands::kMicSettingsPage)}));
    clock.advance(2'000ms);  // 3 s after the first
    EXPECT_TRUE(app::commands::open_microphone_settings(app, clock).has_value());
    EXPECT_EQ(app.opened.size(), 2u);
    // Well past the 2 s, so the call really tries to open the settings and meets the refusal. The
    // caller gets a message key, not the system's own text.
    clock.advance(5'000ms);
    app.open_refusal = "no settings app";
    EXPECT_EQ(app::commands::open_microphone_settings(app, clock).error(), "error.micPrivacy");
}

TEST(HomeSync, ProgressCountsFromOneAndNeverPastTheTotal) {
    using P = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // The pair is done and total; the answer is the total and the item now being copied, done + 1
    // but at most the total. {2, 3} gives 3, {5, 3} gives 6 cut down to 3, and a total of 0 gives
    // zeros.
    const std::pair<P, HomeSyncAnswer> cases[] = {
        {std::nullopt, {0, 0}}, {P({0, 3}), {3, 1}}, {P({2, 3}), {3, 2}}, {P({5, 3}), {3, 3}}, {P({4, 0}), {0, 0}},
    };
    for (const auto& [progress, answer] : cases) EXPECT_EQ(app::local_web::progress_answer(progress), answer);
}

// A linked recorder whose copy starts after `copy_after` looks of the progress.
class Recorder final : public RecorderPages {
public:
    bool link_down() override { return false; }
    bool link_recorded() override { return true; }
    Link check_link(std::string_view) override { return link; }
    void start_pass() override { ++passes; }
    bool pass_running() override { return running; }
    // The look is counted before the comparison. With copy_after at 3, looks 1 to 3 find nothing
    // and the fourth gives {0, 3}. Anyone but "ann" gets nothing, however often they look.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_progress(std::string_view person) override {
        ++looks;
        if (person != "ann" || looks <= copy_after) return std::nullopt;
        return std::pair<std::uint32_t, std::uint32_t>{0, 3};
    }
    Link link = Link::Up;
    // The pass never ends by itself, so a wait ends only through progress or the time limit.
    bool running = true;
    int copy_after = 3;
    int passes = 0;
    int looks = 0;
};

TEST(HomeSync, ALookStartsAPassAndWaitsForItsFirstProgress) {
    app::local_web::detail::forget_home_sync_start();
    core::base::ManualClock clock;
    Recorder recorder;
    const SyncCaller screens{"velto-local", "ann", std::nullopt};
    // Three empty looks with a sleep of 100 ms after each, then {0, 3} on the fourth, which is
    // answered as 3 in all and the first one current.
    EXPECT_EQ(app::local_web::sync_velto(screens, true, recorder, clock), (HomeSyncAnswer{3, 1}));
    EXPECT_EQ(recorder.passes, 1);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));

    // A second call within 2 s starts nothing and answers the progress as it is.
    clock.advance(1'000ms);
    EXPECT_EQ(app::local_web::sync_velto(screens, true, recorder, clock), (HomeSyncAnswer{3, 1}));
    EXPECT_EQ(recorder.passes, 1);

    // No progress within 3 s: zeros after the wait.
    clock.advance(2'000ms);
    recorder.copy_after = 1'000;
    // Starts the count again, so that 1000 empty looks lie ahead, far more than fit into the wait.
    recorder.looks = 0;
    EXPECT_EQ(app::local_web::sync_velto(screens, true, recorder, clock), (HomeSyncAnswer{0, 0}));
    EXPECT_EQ(recorder.passes, 2);
    // The 3 sleeps of the first call, none from the second, and 3 s in steps of 100 ms for the
    // third.
    EXPECT_EQ(clock.sleeps().size(), 3u + 30u);
}

TEST(HomeSync, NoLookForAnotherPersonsWindowASwitchedOffImportOrNoLink) {
    core::base::ManualClock clock;
    Recorder recorder;
    // Progress would be there at the first look, so zeros below mean that nothing was looked up.
    recorder.copy_after = 0;
    struct Case {
        SyncCaller caller;
        bool import_on;
        RecorderPages::Link link;
    };
    // Each case has one reason to be turned away: a window of another person, a window of nobody,
    // nobody signed in, a label that may not sync, the import switched off, and a recorder not
    // connected. "velto" needs its window's person to match, while "velto-local" gets by without
    // one.
    const Case cases[] = {
        {{"velto", "ann", "bob"}, true, RecorderPages::Link::Up},
        {{"velto", "ann", std::nullopt}, true, RecorderPages::Link::Up},
        {{"velto-local", std::nullopt, std::nullopt}, true, RecorderPages::Link::Up},
        {{"home", "ann", "ann"}, true, RecorderPages::Link::Up},
        {{"velto-local", "ann", std::nullopt}, false, RecorderPages::Link::Up},
        {{"velto", "ann", "ann"}, true, RecorderPages::Link::NotConnected},
    };
    for (const auto& c : cases) {
        // Without this, a start in an earlier case could be the reason that no pass begins, and
        // hide a caller wrongly let in.
        app::local_web::detail::forget_home_sync_start();
        recorder.link = c.link;
        EXPECT_EQ(app::local_web::sync_velto(c.caller, c.import_on, recorder, clock), (HomeSyncAnswer{0, 0}))
            << c.caller.label;
    }
    // Checked after the loop, so it covers all cases together: no pass was started and nobody was
    // kept waiting.
    EXPECT_EQ(recorder.passes, 0);
    EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace velto::test::page_commands_test
