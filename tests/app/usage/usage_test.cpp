/*
 * Follows usage events from the call that records them, through the queue, to the request that
 * sends them. The fixture signs people in, drives a fake app and moves the clock and the uptime by
 * hand, while a loopback service plays the server. By default that service answers 503, so a pass
 * leaves the queue readable; tests that need a delivery set another answer first. The recorder's
 * state belongs to the whole program and is reset around each test, and nothing is recorded until
 * someone is signed in.
 */
#include "app/usage/usage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/stop.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::usage {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

// In milliseconds, the unit of the uptime.
constexpr std::uint64_t kMinute = 60'000;
const std::string kEvents = "/v1/events";

// One queued event as "name {key=value,...}".
std::string text_of(const core::usage::UsageEvent& e) {
    std::string out(e.event_name);
    out += " {";
    // The properties are written in the order in which the event holds them, so the expected texts
    // below depend on that order.
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
        const auto& p = e.properties[i];
        if (i) out += ",";
        out += std::string(p.key) + "=";
        if (const auto* b = std::get_if<bool>(&p.value))
            out += *b ? "true" : "false";
        else if (const auto* n = std::get_if<std::uint64_t>(&p.value))
            out += std::to_string(*n);
        else
            out += std::string(std::get<std::string_view>(p.value));
    }
    return out + "}";
}

class UsageTest : public signin::test_support::SignInFlowTest {
protected:
    UsageTest() {
        detail::reset();  // a start by another test of this program does not count here
        // A busy service keeps what a pass tried to send, so the queue can be read after it.
        service.on("POST", kEvents, ScriptedResponse::json(503, ""));
        app.state().manage(state);
    }
    // This body runs before the fixture's own members are destroyed, so the recorder is reset
    // while the app, the uptime and the runtime it was given still exist.
    ~UsageTest() override { detail::reset(); }

    void start_usage() {
        // The loopback service has to be accepted as the program's own. With the periodic sender
        // off, no timer sends in between, and a pass starts only through what the test does.
        start(app, {.version = "1.0.4",
                    .clock = &clock,
                    .uptime = [this] { return uptime.load(); },
                    .own_service = [](boost::urls::url_view) { return true; },
                    .runtime = &runtime,
                    .periodic = false});
    }
    std::vector<std::string> queued() const {
        std::vector<std::string> out;
        for (const auto& e : detail::client()->queued()) out.push_back(text_of(e));
        return out;
    }
    // What the queue gained since the last call.
    std::vector<std::string> recorded() {
        auto all = queued();
        // The queue may have become shorter since the last call, through a delivery or a change of
        // person. Capping the start keeps the range valid: with 2 seen and 1 queued the result is
        // empty, and the count goes down to 1.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())),
                                       all.end());
        seen_ = all.size();
        return fresh;
    }
    void blur(std::string_view label) { on_window_blur(app, label); }
    void focus(std::string_view label) { on_window_focus(app, label); }
    // Moves both time sources together, so the uptime and the clock agree on how long the program
    // was away.
    void pass_minutes(std::uint64_t minutes) {
        uptime += minutes * kMinute;
        clock.advance(std::chrono::minutes(minutes));
    }

    test::FakeApp app;
    // Five seconds after the start, which is where session_seconds=5 comes from in the exit test.
    std::atomic<std::uint64_t> uptime{5'000};
    core::base::Runtime runtime{1, 2};
    std::size_t seen_ = 0;
};

using Events = std::vector<std::string>;

TEST_F(UsageTest, StartRecordsTheColdOpeningAndAPassSendsItUnderThePersonsToken) {
    // Replaces the fixture's 503, so that the event leaves the queue.
    service.on("POST", kEvents, ScriptedResponse::json(200, R"({"accepted":1})"));
    // The sign-in comes before the start, as an opening without a person would not be recorded.
    sign_in_directly("ann-token");
    start_usage();
    EXPECT_EQ(recorded(), Events{"app_opened {cold=true}"});
    start_usage();  // once per run
    EXPECT_EQ(queued().size(), 1u);
    send_pass();
    const auto sent = service.requests_to("POST", kEvents);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer ann-token");
    EXPECT_NE(sent[0].body.find(R"("event_name":"app_opened")"), std::string::npos);
    // Neither the address nor the user's id may be in the body; the person is known only through
    // the token in the header.
    EXPECT_EQ(sent[0].body.find("ann@velto.test"), std::string::npos);
    EXPECT_EQ(sent[0].body.find(signin::test_support::kUserId), std::string::npos);
    EXPECT_TRUE(queued().empty());
}

TEST_F(UsageTest, NobodySignedInRecordsNothingAndAnotherPersonEmptiesTheQueue) {
    start_usage();
    track("dictation_failed", {{"code", "not_heard"}});
    EXPECT_TRUE(queued().empty());
    // With an empty queue the pass makes no request at all.
    send_pass();
    EXPECT_TRUE(service.requests_to("POST", kEvents).empty());

    sign_in_directly();
    track("dictation_started", {});
    track("voice_edit_used", {});
    // Two and not three: the opening from before the sign-in is not added afterwards.
    EXPECT_EQ(queued().size(), 2u);
    // Another person's session replaces the first. The two events queued before must not go out
    // under the new token, so only the one tracked after the change is left.
    ASSERT_EQ(state->session->keep_session({"bo-token", {"0b5f-bo", "bo@velto.test", "Bo"}},
                                           session::CheckGeneration::No, 0, std::nullopt),
              session::KeepOutcome::Kept);
    track("signout_done", {});
    EXPECT_EQ(queued(), Events{"signout_done {}"});
}

TEST_F(UsageTest, ARefusedEventIsLoggedAndDropped) {
    sign_in_directly();
    start_usage();
    // Called for its side effect: the opening counts as seen, and later calls return only what
    // came after it.
    recorded();
    test::LogCapture log;
    track("note_taken", {});
    // The same event is accepted below with "click", so it is the number 1.5 that gets it refused.
    track_json("control_used", nlohmann::json{{"screen", "tray"}, {"control", "tray_icon"}, {"via", 1.5}});
    track_json("dictation_failed", nlohmann::json{{"code", "dictation.notHeard"}});
    EXPECT_TRUE(log.contains("usage: note_taken refused: UnknownEvent"));
    EXPECT_TRUE(log.contains("usage: control_used refused: BadValue"));
    EXPECT_TRUE(log.contains("usage: dictation_failed refused: BadValue"));  // a text key is no code
    track_json("control_used", nlohmann::json{{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}});
    track_json("dictation_completed", platform::Json{{"duration_seconds", 3}, {"word_count", 4}});
    // The refused events left nothing in the queue. The first event's keys come out in
    // alphabetical order, because nlohmann::json sorts them.
    EXPECT_EQ(recorded(), (Events{"control_used {control=tray_icon,screen=tray,via=click}",
                                  "dictation_completed {duration_seconds=3,word_count=4}"}));
}

TEST_F(UsageTest, FocusAndBlurFollowTheProgramIntoTheBackgroundAndBack) {
    sign_in_directly();
    start_usage();
    recorded();
    app.create_window({"home", "velto://localhost/", "velto", true});
    app.create_window({"velto", "https://app.velto.test/", "velto", true});

    // The focus moves from the home window to the web window: the blur says nothing.
    blur("home");
    focus("velto");
    EXPECT_EQ(recorded(), Events{"screen_viewed {screen=web_window}"});

    // To the background and back after 29 minutes: no new opening.
    app.hide_window("home");
    app.hide_window("velto");
    // 125,400 ms are reported as 125; the part of a second is dropped.
    uptime = 125'400;
    blur("velto");
    EXPECT_EQ(recorded(), Events{"app_backgrounded {session_seconds=125}"});
    pass_minutes(29);
    app.show_window("home");
    focus("home");
    EXPECT_EQ(recorded(), Events{"screen_viewed {screen=home_signed_in}"});

    // After 30 minutes: an opening, then the screen.
    app.hide_window("home");
    blur("home");
    // Takes the event of going to the background out of the next comparison.
    recorded();
    // Exactly 30 minutes already count as a new opening.
    pass_minutes(30);
    focus("home");
    EXPECT_EQ(recorded(), (Events{"app_opened {cold=false}", "screen_viewed {screen=home_signed_in}"}));

    // A window of another label changes nothing, not even the background mark.
    blur("home");
    recorded();
    pass_minutes(31);
    // If this focus cleared the background mark, the next one would record a screen without an
    // opening.
    focus("indicator");
    EXPECT_TRUE(recorded().empty());
    focus("velto-local");
    EXPECT_EQ(recorded(), (Events{"app_opened {cold=false}", "screen_viewed {screen=web_window_local}"}));
}

TEST_F(UsageTest, AScreenShownAgainWithinAMinuteIsRecordedOnce) {
    sign_in_directly();
    start_usage();
    recorded();
    focus("home");
    clock.advance(59s);
    // At 59 s the same screen is still held back.
    focus("home");
    EXPECT_EQ(recorded(), Events{"screen_viewed {screen=home_signed_in}"});
    // This makes 60 s since the recorded view and only 1 s since the one held back. The event that
    // follows shows that a view held back does not start the minute anew.
    clock.advance(1s);
    focus("home");
    EXPECT_EQ(recorded(), Events{"screen_viewed {screen=home_signed_in}"});
    // Only the last screen is remembered.
    focus("velto");
    // No time has passed, but the web window came in between, so the home screen is recorded
    // again.
    focus("home");
    EXPECT_EQ(recorded(), (Events{"screen_viewed {screen=web_window}", "screen_viewed {screen=home_signed_in}"}));
}

TEST_F(UsageTest, SettingsChangesGoWithoutTextsOutsideTheList) {
    sign_in_directly();
    start_usage();
    recorded();
    core::settings::Settings before;
    auto after = before;
    after.uiLanguage = "en";
    after.launchAtLogin = false;
    after.cleanup = core::settings::CleanupLevel::Strong;
    // The shortcut and the microphone's name are the person's own texts; their events name the
    // setting and carry no value.
    after.shortcut = "Ctrl+Alt+Secret";
    after.microphone = "Headset (Ann's)";
    track_settings_changed(before, after);
    // The events come in the tracker's own order, not in that of the assignments above.
    EXPECT_EQ(recorded(), (Events{"settings_changed {setting=launch_at_login,value=false}",
                                  "settings_changed {setting=cleanup,value=strong}",
                                  "settings_changed {setting=ui_language,value=en}",
                                  "settings_changed {setting=shortcut}", "settings_changed {setting=microphone}"}));
    auto french = after;
    // The language did change, so an event is due, but "fr" is left out of it, whereas "en" was
    // sent as a value.
    french.uiLanguage = "fr";
    track_settings_changed(after, french);
    EXPECT_EQ(recorded(), Events{"settings_changed {setting=ui_language}"});
    track_settings_changed(french, french);
    EXPECT_TRUE(recorded().empty());
    // The text key itself is not sent; it is turned into the code save_failed.
    track_error_shown("keyboard", "meeting.failed");
    EXPECT_EQ(recorded(), Events{"error_shown {code=save_failed,screen=keyboard}"});
}

TEST_F(UsageTest, TheTwentiethQueuedEventStartsAPass) {
    service.on("POST", kEvents, ScriptedResponse::json(200, ""));
    sign_in_directly();
    start_usage();
    // The opening and these 18 make 19, one short of the number that starts a pass.
    for (int i = 0; i < 18; ++i) track("dictation_started", {});
    // Real time for a pass that starts too early to reach the service.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(service.requests_to("POST", kEvents).empty());  // 19 queued
    track("dictation_started", {});
    // The pass runs in the background, so the test polls for up to 5 s until the queue is empty.
    for (int i = 0; i < 500 && !queued().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(service.requests_to("POST", kEvents).size(), 1u);
    EXPECT_TRUE(queued().empty());
}

TEST_F(UsageTest, TheTimedSendsReturnInTimeFromAServerThatHangs) {
    // The service holds every answer until the test ends.
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();  // the service's threads may still hold it after the test
    service.on("POST", kEvents, [gate](const test::RecordedRequest&) {
        std::unique_lock lk(gate->mu);
        // The limit of 20 s lets the service's threads end even if the test never opens the gate.
        gate->cv.wait_for(lk, 20s, [&] { return gate->open; });
        return ScriptedResponse::json(200, "");
    });
    sign_in_directly();
    start_usage();
    // Real time is measured here, since the fixture's clock moves only by hand.
    auto began = std::chrono::steady_clock::now();
    send_soon();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3500ms);
    // The given-up pass ends within about a second; the quit's pass then gets its own 1.5 s.
    const auto client = detail::client();
    // The next pass should not meet one that is still under way, so the test waits up to 3 s for
    // the first to end.
    for (int i = 0; i < 300 && client->sending(); ++i) std::this_thread::sleep_for(10ms);
    began = std::chrono::steady_clock::now();
    flush_at_exit(app);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2000ms);
    // The exit adds its own event before it tries to send. No answer came to either pass, so both
    // events are still queued.
    EXPECT_EQ(queued(), (Events{"app_opened {cold=true}", "app_backgrounded {session_seconds=5}"}));
    EXPECT_EQ(service.requests_to("POST", kEvents).size(), 2u);
    {
        // Set under the mutex, so that a handler between its check and its wait cannot miss the
        // change.
        std::lock_guard lk(gate->mu);
        gate->open = true;
    }
    // Both requests may be waiting at the gate, so all waiters are woken.
    gate->cv.notify_all();
}

TEST(UsagePeriodicSender, TicksAtOnceThenEveryPeriodWithoutABurstAfterAnOverrun) {
    // Nothing but the long pass below moves this clock by hand; in its default mode the waits move
    // it themselves, so the test needs no second thread.
    core::base::ManualClock clock;
    const auto start = clock.steady_now();
    std::vector<long> ticks;  // seconds since the start
    core::base::StopSource stop;
    run_periodic(
        clock, 30s,
        [&] {
            ticks.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - start).count());
            if (ticks.size() == 2) clock.advance(70s);  // the pass at 30 s overruns to 100 s
            // The loop runs on the test's own thread and returns only once a stop is asked for, so
            // the fifth tick has to ask.
            if (ticks.size() == 5) stop.request_stop();
        },
        stop.get_token());
    // The ticks due at 60 and 90 s fell into the long pass and are made up by a single one at 100
    // s. The period then counts from there, giving 130 and 160 instead of 120 and 150.
    EXPECT_EQ(ticks, (std::vector<long>{0, 30, 100, 130, 160}));
}

}  // namespace
}  // namespace velto::app::usage
