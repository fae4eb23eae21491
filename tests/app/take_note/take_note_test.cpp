// Taking a note against the loopback service: the note task's timing on a test clock that moves
// with each of its sleeps, the recording it creates, the page it opens, the waiting list, and the
// trash of an empty note.
#include "app/take_note/take_note.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "core/base/stop.h"
#include "core/service/client.h"
#include "speech/meeting/meeting_clock.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::take_note {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The number after "windows-" is the start in milliseconds and has to equal kStartMs. Both stand
// for 2025-12-17T12:00:00Z, the recordedAt expected below.
constexpr std::string_view kMeeting = "windows-1765972800000";
constexpr std::uint64_t kStartMs = 1765972800000;

// A test clock whose every sleep moves it at once and then lets the test act.
class SteppingClock final : public core::base::Clock {
public:
    steady_time steady_now() const override { return inner.steady_now(); }
    system_time system_now() const override { return inner.system_now(); }
    // The total grows before the callback runs, so after_sleep sees the time including this sleep.
    // The stop token is ignored and the answer is true each time, so a task under test ends by its
    // own time limit or by what the callback changes, not by a stopped sleep.
    bool sleep_for(std::chrono::milliseconds d, core::base::StopToken = {}) override {
        inner.advance(d);
        slept += d;
        if (after_sleep) after_sleep(slept);
        return true;
    }
    // Starts at 1'765'972'800 s, the same moment as kStartMs, so the meeting begins just as the
    // test does.
    core::base::ManualClock inner{core::base::Clock::system_time(std::chrono::seconds(1'765'972'800)),
                                  core::base::AutoAdvance::No};
    std::chrono::milliseconds slept{0};
    std::function<void(std::chrono::milliseconds)> after_sleep;
};

class TakeNoteTest : public ::testing::Test {
protected:
    // The hooks and the waiting list outlive a single test, so reset() first clears what an
    // earlier one left. The hooks start as a copy of the saved ones, and only the clock, the
    // spawning and the page opening are replaced.
    TakeNoteTest() {
        reset();
        saved_ = note_hooks();
        NoteHooks hooks = saved_;
        hooks.clock = &clock;
        // Tasks are only queued here; nothing runs until a test calls one, so a test can count
        // them without any work being done.
        hooks.spawn = [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
        hooks.open_path = [this](platform::App&, const std::string& path) { opened.push_back(path); };
        set_note_hooks(hooks);
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        app.state().manage(state);
        // A fatal ASSERT cannot be used in a constructor because it returns from the function, so
        // this is an EXPECT.
        EXPECT_EQ(state->session->keep_session({"ann-token", {"ann", std::nullopt, std::nullopt}},
                                               session::CheckGeneration::No, 0, std::nullopt),
                  session::KeepOutcome::Kept);
        service.on("GET", "/v1/me/processing-consent", test::ScriptedResponse::json(200, R"({"state":"active"})"));
    }
    // The hooks capture this and point at the clock, so the saved ones go back before the members
    // die.
    ~TakeNoteTest() override {
        set_note_hooks(saved_);
        reset();
    }
    // Fills the meeting slot as a running meeting owned by "ann", the person signed in above. The
    // click's time equals the start, which the consent test compares with a later withdrawal.
    void start_meeting(std::string id = std::string(kMeeting)) {
        core::meeting::PendingMeeting record;
        record.title = "Meeting on Wednesday";
        record.client_recording_id = id;
        record.owner_sub = "ann";
        // Ann agreed with her Record click, at the meeting's start.
        record.start_click_language = "en";
        record.start_click_at_ms = kStartMs;
        auto meeting = std::make_shared<state::RunningMeeting>();
        meeting->record = record;
        meeting->id = id;
        meeting->clock = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now());
        state->meeting.with([&](auto& slot) { slot = meeting; });
    }
    // Empties the slot, which is how a task that is under way finds its meeting ended.
    void stop_meeting() {
        state->meeting.with([](auto& slot) { slot.reset(); });
    }
    std::size_t posts() { return service.requests_to("POST", "/v1/recordings").size(); }

    test::TempDir dir;
    test::FakeHttpService service;
    SteppingClock clock;
    test::FakeApp app;
    std::shared_ptr<state::AppState> state;
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> opened;

private:
    NoteHooks saved_;
};

// A refused request does not use up the meeting: "windows-2" queues nothing with false, but a
// later call with true still gets its one task.
TEST_F(TakeNoteTest, OneTaskPerMeetingTheTimesStartedAndOnlyForAsked) {
    start(app, "windows-1", true);
    start(app, "windows-1", true);
    start(app, "windows-2", false);
    EXPECT_EQ(tasks.size(), 1u);
    start(app, "windows-2", true);
    EXPECT_EQ(tasks.size(), 2u);
}

TEST_F(TakeNoteTest, TheNoteIsMadeAfterTwoSecondsAndItsPageOpens) {
    // The list gives one answer per request in order: the first POST meets the already imported
    // note and the second gets the new one.
    service.on("POST", "/v1/recordings",
               std::vector<test::ScriptedResponse>{
                   test::ScriptedResponse::json(200, R"({"id":"rec-old","status":"ready","alreadyImported":true})"),
                   test::ScriptedResponse::json(201, R"({"id":"rec-7","status":"created"})")});
    // The window shows the service's own address, so there is a page for the note script to run
    // in.
    app.create_window({"velto", "https://app.velto.app/", "velto", true});
    start_meeting();
    // Called directly and not through start(), so the whole task runs here on the test's thread
    // and is over when it returns.
    make_note(app, std::string(kMeeting));

    const auto made = service.requests_to("POST", "/v1/recordings");
    ASSERT_EQ(made.size(), 2u) << "an already imported answer opens nothing and is asked again";
    const auto body = json::parse(made[1].body);
    EXPECT_EQ(body["source"], "desktop_windows");
    EXPECT_EQ(body["clientRecordingId"], kMeeting);
    EXPECT_EQ(body["title"], "Meeting on Wednesday");
    EXPECT_FALSE(body.contains("titleGenerated")) << "the person's own title";
    EXPECT_EQ(body["recordedAt"], "2025-12-17T12:00:00Z");
    EXPECT_EQ(made[1].header("authorization"), "Bearer ann-token");
    EXPECT_EQ(clock.slept, 7000ms) << "first attempt at 2 s, the next 5 s later";
    EXPECT_EQ(opened, std::vector<std::string>{"/recordings/rec-7"});
    ASSERT_EQ(app.evaluated.size(), 1u);
    EXPECT_EQ(app.evaluated[0], "velto:" + *note_view_script("rec-7", "https://app.velto.app"));
    // The note waits under its meeting's id together with its owner; trash_if_waiting() and
    // take_waiting() find it by that id.
    EXPECT_EQ(waiting_notes(), (std::vector<WaitingNote>{{std::string(kMeeting), "rec-7", "ann", std::nullopt}}));
}

TEST_F(TakeNoteTest, AGeneratedTitleGoesAsItsMark) {
    service.on("POST", "/v1/recordings", test::ScriptedResponse::json(201, R"({"id":"rec-7","status":"created"})"));
    start_meeting();
    // This title ends in the start time, unlike the plain "Meeting on Wednesday" that
    // start_meeting() sets. It is recognised as generated, so the text is left out and only the
    // mark is sent.
    state->meeting.with([](auto& slot) { slot->record.title = "Meeting on Wednesday, 12:00"; });
    make_note(app, std::string(kMeeting));
    ASSERT_EQ(posts(), 1u);
    const auto body = json::parse(service.requests_to("POST", "/v1/recordings")[0].body);
    EXPECT_FALSE(body.contains("title")) << body.dump();
    EXPECT_EQ(body["titleGenerated"], true);
}

TEST_F(TakeNoteTest, AConsentWithdrawnAfterTheRecordClickMakesNoNote) {
    // The POST would succeed, so a count of zero shows that the consent check held the note back
    // and not the service. The click was at 12:00 and the withdrawal came at 12:05.
    service.on("POST", "/v1/recordings", test::ScriptedResponse::json(201, R"({"id":"rec-7","status":"created"})"));
    // Active again, but withdrawn after the click: the click's agreement no longer covers the meeting.
    service.on("GET", "/v1/me/processing-consent",
               test::ScriptedResponse::json(200, R"({"state":"active","lastWithdrawalAt":"2025-12-17T12:05:00Z"})"));
    start_meeting();
    make_note(app, std::string(kMeeting));
    EXPECT_EQ(posts(), 0u);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(waiting_notes().empty());
}

TEST_F(TakeNoteTest, AMeetingStoppedAfterOneSecondMakesNothing) {
    start_meeting();
    // Ends the meeting from inside the task's own sleep, before the first attempt at 2 s is due.
    clock.after_sleep = [this](std::chrono::milliseconds slept) {
        if (slept >= 1s) stop_meeting();
    };
    make_note(app, std::string(kMeeting));
    EXPECT_TRUE(service.requests().empty());
    // Holds only if the task sleeps in steps that land on one second or less; a single sleep of 2
    // s would already be past the stop.
    EXPECT_LE(clock.slept, 1000ms);
    EXPECT_TRUE(waiting_notes().empty());
}

TEST_F(TakeNoteTest, AFailingOrUnreachableServiceEndsTheTaskAtTwoMinutes) {
    service.on("POST", "/v1/recordings", test::ScriptedResponse::json(503, R"({"error":"busy"})"));
    // The stopped service is not started again, so the unreachable case has to come second.
    for (const bool reachable : {true, false}) {
        // The first pass leaves module state and slept time behind; both go back to the start so
        // that each pass measures its own two minutes.
        reset();
        clock.slept = 0ms;
        test::LogCapture log;
        if (!reachable) service.stop();
        start_meeting();
        make_note(app, std::string(kMeeting));
        EXPECT_EQ(clock.slept, 120s) << reachable;
        // The line about the note is expected only when the service answered with an error; with
        // no service to reach it must be absent.
        EXPECT_EQ(log.contains("meeting windows-1765972800000: its note could not be made yet ("), reachable);
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(waiting_notes().empty());
    }
    // Attempts fall at 2, 7, 12 and so on up to 117 s: (117 - 2) / 5 + 1 = 24. They all come from
    // the first pass, since a stopped service records nothing.
    EXPECT_EQ(posts(), 24u) << "an attempt every 5 s from the second 2 on";
}

TEST_F(TakeNoteTest, TheWaitingListKeepsEightAndOnlyAWaitingNoteIsTrashed) {
    service.on("DELETE", "/v1/recordings/rec-8", test::ScriptedResponse{204, "", "text/plain"});
    // Nine notes go into a list of eight, so the oldest, "windows-0", is pushed out and
    // "windows-8" is the newest.
    for (int i = 0; i < 9; ++i) note_waiting({fmt::format("windows-{}", i), fmt::format("rec-{}", i), "ann", {}});
    EXPECT_EQ(waiting_notes().size(), 8u);
    trash_if_waiting(app, "windows-0");
    EXPECT_TRUE(tasks.empty()) << "pushed out: its short end trashes nothing";

    test::LogCapture log;
    trash_if_waiting(app, "windows-8");
    ASSERT_EQ(tasks.size(), 1u);
    // The DELETE is sent by the queued task and not by trash_if_waiting(), so the task has to run
    // before the request can be checked.
    tasks[0]();
    EXPECT_EQ(service.requests_to("DELETE", "/v1/recordings/rec-8").size(), 1u);
    EXPECT_TRUE(log.contains("take windows-8: its empty note went to the trash; no audio will come"));
    EXPECT_EQ(waiting_notes().size(), 7u);
}

TEST_F(TakeNoteTest, AnIdThatIsNotPlainOpensNoPageAndIsNotTrashed) {
    // Put into a path, this id would lead away from the recording: "/v1/recordings/rec/../me"
    // resolves to "/v1/recordings/me".
    service.on("POST", "/v1/recordings", test::ScriptedResponse::json(201, R"({"id":"rec/../me","status":"created"})"));
    start_meeting();
    make_note(app, std::string(kMeeting));
    // The answer counts as made, so there is no second attempt, and the note still goes on the
    // waiting list although no page opens.
    EXPECT_EQ(posts(), 1u);
    EXPECT_TRUE(opened.empty());
    const auto entry = take_waiting(kMeeting);
    ASSERT_TRUE(entry);
    test::LogCapture log;
    const auto trashed = trash_empty_note(app, *entry);
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error(), "not_a_plain_id");
    EXPECT_TRUE(log.contains("take windows-1765972800000: its empty note stays (not_a_plain_id)"));
    // The two requests are the consent check and the POST.
    EXPECT_EQ(service.requests().size(), 2u) << "no DELETE went out";
}

TEST(NoteViewScript, TheOriginAndKeyAreJsonStrings) {
    EXPECT_EQ(note_view_script("rec-1", "https://app.velto.app"),
              R"((function(){try{if(location.origin==="https://app.velto.app"){window.sessionStorage.setItem()"
              R"("velto.note-view.rec-1","notes");}}catch(e){}})();)");
    // The quote is escaped so that it cannot end the string early, while "</script>" passes
    // through unchanged.
    EXPECT_NE(note_view_script("r", "http://a\"b</script>")->find(R"("http://a\"b</script>")"), std::string::npos);
    EXPECT_EQ(note_view_script("", "https://a"), std::nullopt);
    EXPECT_EQ(note_view_script("a b", "https://a"), std::nullopt);
    // The length limit lies between these two lines: 80 characters give a script and 81 give none.
    EXPECT_EQ(note_view_script(std::string(81, 'a'), "https://a"), std::nullopt);
    EXPECT_TRUE(note_view_script(std::string(80, 'a'), "https://a"));
    // A start time needs both the "windows-" prefix and a number after it; each of these two ids
    // lacks one of them.
    EXPECT_EQ(recorded_at_of("windows-x"), std::nullopt);
    EXPECT_EQ(recorded_at_of("other-1"), std::nullopt);
}

}  // namespace
}  // namespace velto::app::take_note
