// The notes watch with the real list file and service client, against a scripted loopback service,
// its waits on a test clock.
#include "app/notify/notes_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/notify/toasts.h"
#include "app/state/app_state.h"
#include "core/service/client.h"
#include "core/store/notes_watch.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::notify::notes_watch_test {
namespace {

using namespace std::chrono_literals;
using test::Handler;
using test::RecordedRequest;
using test::ScriptedResponse;
// The fixture signs kAnn in. kBob is the other owner, whose entries and notices must be left
// alone.
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kBob = "0b1d5a3c-2f44-4c8e-9f10-3a5b6c7d8e9f";

// The jobs text is spliced in as it stands, so it has to be a complete JSON array. The recordingId
// in the answer is "r" whichever recording was asked for.
ScriptedResponse jobs_answer(const std::string& status, const std::string& jobs = "[]") {
    return ScriptedResponse::json(200,
                                  R"({"recordingId":"r","recordingStatus":")" + status + R"(","jobs":)" + jobs + "}");
}
// Together with the status "ready", this one succeeded summary is what ends a watch with the ready
// alert.
const std::string kSummarized = R"([{"id":"j","type":"summarization","status":"succeeded"}])";

// Each test gets its own folder, service, app and signed-in session, but the watch clock and the
// record of shown toasts are reached through free functions and outlive a test. The constructor
// and destructor therefore set and clear them.
class NotesWatchTest : public ::testing::Test {
protected:
    NotesWatchTest() {
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        // The session has a clock of its own, so the hours that pass on the watch clock do not age
        // the sign-in. Its auth client points away from the scripted service, which keeps sign-in
        // traffic out of the recorded requests.
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make("http://127.0.0.1:9"),
                                     .clock = &session_clock,
                                     .hand_back = [](std::string) {}});
        sign_in(kAnn);
        app.state().manage(state);
        // The clock has to be in place before a test starts a watch, or the first wait of 20 s
        // would not run on test time.
        set_watch_clock(&clock);
        (void)platform::remove_toast_group(toast_identity(std::nullopt), platform::group_for(kAnn));
    }
    // Tasks are waited for first, because they still use the clock and the state. Only then is the
    // pointer cleared, before the clock it points to is destroyed along with the other members.
    ~NotesWatchTest() override {
        wait_for_tasks();
        set_watch_clock(nullptr);
    }
    // A function of its own because a fatal assertion returns from the function it stands in,
    // which a constructor does not permit.
    void sign_in(const char* who) {
        ASSERT_EQ(state->session->keep_session({"tok", {who, std::nullopt, std::nullopt}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    void notifications(bool on) {
        // Watch tasks run beside the test thread, so the setting is changed only under the
        // settings lock.
        std::lock_guard lk(state->settings->lock);
        state->settings->record.notificationsOn = on;
    }
    static void wait_for_tasks() {
        // Up to 1000 looks, 10 ms apart: about ten seconds of real time, after which a stuck task
        // fails the test instead of hanging it.
        for (int i = 0; i < 1000 && watching_count() > 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(watching_count(), 0u) << "a watch task still runs";
    }
    core::store::NotesWatch list() const { return core::store::NotesWatch::in(dir.path()); }
    std::vector<core::store::Watched> entries(const char* who) const { return list().list_for(who, now_ms()); }
    // Read from the test clock, so that ages computed by the tests agree with those the watch
    // computes.
    std::uint64_t now_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count());
    }
    // The documents of the notices shown for the recording, in order.
    static std::vector<std::string> shown_for(const std::string& recording_id) {
        std::vector<std::string> out;
        // The closing quote belongs to the search text: without it, looking for "rec-1" would also
        // match a toast for "rec-10".
        for (const auto& t : platform::shown_toasts())
            if (t.xml.find("open-note/" + recording_id + "\"") != std::string::npos) out.push_back(t.xml);
        return out;
    }
    // Built with the same document builder that the app's toasts use, so a comparison fails on
    // wrong words, button or link and not on the layout of the XML.
    static std::string toast(const std::string& body, const std::string& button, const std::string& recording_id) {
        return platform::protocol_toast_xml("velto", body, button, open_note_link(recording_id));
    }
    // These are the waits asked for since the clock was made. The list is not reset between cases,
    // so a caller has to skip what was there before.
    std::vector<std::chrono::milliseconds> waits() const { return clock.sleeps(); }

    // The order of these members matters. The state is built from dir.path(), so the folder comes
    // first, and destruction in reverse order lets the state and the app go before the clocks, the
    // service and the folder they use.
    test::TempDir dir{"velto-notes-watch"};
    test::FakeHttpService service;
    core::base::ManualClock clock;
    core::base::ManualClock session_clock;
    test::FakeApp app;
    std::shared_ptr<state::AppState> state = state::make_app_state(core::service::Environment::Prod, dir.path());
};

TEST_F(NotesWatchTest, EachRecordingIsToldOnceHeldAndOnceAtItsEnd) {
    const auto jobs = [](const std::string& id) { return "/v1/recordings/" + id + "/jobs"; };
    struct Case {
        std::string id;
        std::vector<ScriptedResponse> jobs;
        std::vector<ScriptedResponse> held;
        bool notifications_on;
        // One wait comes before each jobs request, so the length of this list is also the number
        // of requests expected.
        std::vector<std::chrono::seconds> waits;
        std::vector<std::pair<std::string, std::string>> alerts;  // body and button
        std::string log;
    };
    // In the first case the stored answer after 20 s brings the hold alert and slows polling to
    // 600 s. The second stored answer shows nothing more, and the ready one shows the final alert:
    // waits of 20, 600 and 600 s, two alerts. In the busy case the four errors leave the wait at
    // 20 s and stay silent until the failed answer. With notifications off the waits are the same,
    // but only a log line is left.
    const std::vector<Case> cases = {
        {"held-then-ready",
         {jobs_answer("stored"), jobs_answer("stored"), jobs_answer("ready", kSummarized)},
         {ScriptedResponse::json(200, R"({"aiHoldReason":"over_minutes_left"})")},
         true,
         {20s, 600s, 600s},
         {{"Your minutes are used up\nWeekly", "Open note"}, {"Your note is ready\nWeekly", "Open note"}},
         ""},
        {"busy-service",
         {ScriptedResponse::json(429, "{}"), ScriptedResponse::json(503, "{}"), ScriptedResponse::json(401, "{}"),
          ScriptedResponse::json(403, R"({"error":"forbidden"})"), jobs_answer("failed")},
         {},
         true,
         {20s, 20s, 20s, 20s, 20s},
         {{"We couldn't finish your note\nWeekly", "See it in velto"}},
         ""},
        {"gone", {ScriptedResponse::json(404, "{}")}, {}, true, {20s}, {}, "the note is gone or locked; stopped"},
        {"hold-unknown",
         {jobs_answer("stored"), jobs_answer("ready", kSummarized)},
         {ScriptedResponse::json(500, "{}")},
         true,
         {20s, 600s},
         {{"Not summarized yet\nWeekly", "Open note"}, {"Your note is ready\nWeekly", "Open note"}},
         ""},
        {"locked",
         {jobs_answer("stored")},
         {ScriptedResponse::json(403, R"({"error":"note_locked_free_history"})")},
         true,
         {20s},
         {},
         "the note is locked (Free history); stopped"},
        {"notifications-off",
         {jobs_answer("stored"), jobs_answer("stored"), jobs_answer("ready", kSummarized)},
         {ScriptedResponse::json(200, R"({"aiHoldReason":null})")},
         false,
         {20s, 600s, 600s},
         {},
         "note alert not shown: notifications are off on this PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        test::LogCapture log;
        notifications(c.notifications_on);
        // The service keeps its first answer until the test has seen the entry in the list: on the
        // test clock the whole watch can otherwise end before the test thread looks.
        std::promise<void> answer;
        service.on("GET", jobs(c.id),
                   Handler([gate = answer.get_future().share(), answers = c.jobs,
                            next = std::make_shared<std::atomic<std::size_t>>(0)](const RecordedRequest&) {
                       // Once the promise is set, the shared future lets this and each later
                       // request through at once.
                       gate.wait();
                       // Answers go out in order and the last one repeats: with three answers, a
                       // fourth request would get the third again. A poll too many then shows up
                       // in the request count below, not as a read past the end.
                       return answers[std::min(next->fetch_add(1), answers.size() - 1)];
                   }));
        if (!c.held.empty()) service.on("GET", "/v1/recordings/" + c.id, c.held);
        // The clock is shared by all cases, so the waits of earlier ones are counted here and
        // skipped in the comparison.
        const auto waited = waits().size();
        watch_note(app, kAnn, c.id, "Weekly", std::nullopt);
        // The entry is written before watch_note returns. The closed gate guarantees that the
        // watch cannot have ended and removed it yet.
        EXPECT_EQ(entries(kAnn).size(), 1u);
        // Has to come before the wait for tasks, since the task would otherwise stay blocked in
        // its first request.
        answer.set_value();
        wait_for_tasks();
        const auto all = waits();
        EXPECT_EQ(std::vector<std::chrono::milliseconds>(all.begin() + static_cast<std::ptrdiff_t>(waited), all.end()),
                  std::vector<std::chrono::milliseconds>(c.waits.begin(), c.waits.end()));
        std::vector<std::string> expected;
        for (const auto& [body, button] : c.alerts) expected.push_back(toast(body, button, c.id));
        // Compares the full list, so a repeated hold alert or one in the wrong order fails as
        // well.
        EXPECT_EQ(shown_for(c.id), expected);
        EXPECT_TRUE(entries(kAnn).empty()) << "the entry leaves the list at the end";
        EXPECT_EQ(service.requests_to("GET", jobs(c.id)).size(), c.waits.size());
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
        for (const auto& r : service.requests_to("GET", jobs(c.id))) EXPECT_EQ(r.header("authorization"), "Bearer tok");
    }
    // Every id in the table can stand in a link, so no alert fell back to a plain notification.
    EXPECT_TRUE(app.notifications.empty());
}

TEST_F(NotesWatchTest, OneTaskPerRecordingAndOnlyForTheSignedInOwner) {
    // Without automatic advance a wait lasts until the test moves the clock, which holds the task
    // in its first 20 s.
    core::base::ManualClock held_clock(clock.system_now(), core::base::AutoAdvance::No);
    set_watch_clock(&held_clock);
    // However the test ends, no task is left waiting on this clock.
    const std::shared_ptr<void> release(nullptr, [&](void*) {
        // The deleter runs even though the pointer is null. It is declared after held_clock, so it
        // runs first: the jump of 100 hours ends the remaining waits, and the fixture's clock is
        // back in place before held_clock goes away.
        held_clock.advance(std::chrono::hours(100));
        wait_for_tasks();
        set_watch_clock(&clock);
    });
    service.on("GET", "/v1/recordings/rec-1/jobs", jobs_answer("ready", kSummarized));
    watch_note(app, kAnn, "rec-1", "Weekly", "ws-1");
    // The task's first wait has begun before the test clock moves.
    for (int i = 0; i < 1000 && held_clock.sleeps().empty(); ++i) std::this_thread::sleep_for(10ms);
    // Moving the clock before the wait began would start the 20 s late, and the 5 s and 15 s steps
    // below would not end it.
    ASSERT_EQ(held_clock.sleeps(), std::vector<std::chrono::milliseconds>{20s});
    // Both readings of the list pass the same time, 0, so a difference could come only from the
    // entries themselves.
    const auto first = list().list_for(kAnn, 0);
    held_clock.advance(5s);
    // The second call differs in title and workspace, so an overwritten entry would show in the
    // comparison, in the toast or in the request header.
    watch_note(app, kAnn, "rec-1", "Another title", std::nullopt);
    EXPECT_EQ(list().list_for(kAnn, 0), first) << "the entry stays as it was";
    EXPECT_EQ(watching_count(), 1u);
    // 5 s and 15 s make up the first task's 20 s. A second task begun at 5 s would still be
    // waiting, until 25 s.
    held_clock.advance(15s);
    wait_for_tasks();
    EXPECT_EQ(shown_for("rec-1"), std::vector<std::string>{toast("Your note is ready\nWeekly", "Open note", "rec-1")});
    const auto asked = service.requests_to("GET", "/v1/recordings/rec-1/jobs");
    ASSERT_EQ(asked.size(), 1u);
    // The workspace kept with the entry goes along as a header on the jobs request.
    EXPECT_EQ(asked[0].header("x-mirt-workspace-id"), "ws-1");

    // Another person's recording, or nobody signed in: nothing is written, nothing polls.
    test::LogCapture log;
    // Two different refusals: here someone is signed in but does not own the recording, and for
    // rec-3 the owner is right but the session has ended.
    watch_note(app, kBob, "rec-2", "", std::nullopt);
    (void)state->session->end_locally();
    watch_note(app, kAnn, "rec-3", "", std::nullopt);
    EXPECT_FALSE(list().mentions("rec-2"));
    EXPECT_FALSE(list().mentions("rec-3"));
    EXPECT_EQ(watching_count(), 0u);
    EXPECT_TRUE(log.contains("notes watch for rec-2: its owner is not signed in; no alert is kept"));
    EXPECT_TRUE(log.contains("notes watch for rec-3: its owner is not signed in; no alert is kept"));
}

TEST_F(NotesWatchTest, AnOldEntryOrASignOutDuringARequestEndsTheWatchWithoutAlert) {
    // Added 48 hours less 10 s ago: the first pass, 20 s on, no longer finds it.
    list().add({kAnn, "old", "", now_ms() - core::store::kWatchAgeLimitMs + 10'000, std::nullopt, false}, now_ms());
    // This entry is fresh, so its owner alone is the reason it is not polled.
    list().add({kBob, "bobs", "", now_ms(), std::nullopt, false}, now_ms());
    test::LogCapture log;
    // Starts tasks for entries that are already in the list, with no call to watch_note.
    resume_note_watches(app);
    wait_for_tasks();
    EXPECT_TRUE(service.requests_to("GET", "/v1/recordings/old/jobs").empty());
    EXPECT_TRUE(service.requests_to("GET", "/v1/recordings/bobs/jobs").empty()) << "only the signed-in person's";
    // An entry that aged out ends quietly: no request, no alert and no line in the log.
    EXPECT_FALSE(log.contains("notes watch for old"));

    // The person signs out while the request is under way.
    service.on("GET", "/v1/recordings/rec-4/jobs", [this](const test::RecordedRequest&) {
        (void)state->session->end_locally();
        // By itself this answer would bring the ready alert. Since the session ended before it was
        // sent, the watch has to look at the sign-in again after the request and not only before
        // it.
        return jobs_answer("ready", kSummarized);
    });
    watch_note(app, kAnn, "rec-4", "", std::nullopt);
    wait_for_tasks();
    EXPECT_EQ(service.requests_to("GET", "/v1/recordings/rec-4/jobs").size(), 1u);
    EXPECT_TRUE(shown_for("rec-4").empty());
}

TEST_F(NotesWatchTest, SignOutRemovesTheOwnersEntriesAndNoticesOnly) {
    list().add({kAnn, "a1", "", now_ms(), std::nullopt, false}, now_ms());
    list().add({kBob, "b1", "", now_ms(), std::nullopt, false}, now_ms());
    show_note_alert(app, NoteAlert::ready(), kAnn, "a1", "");
    // A notice goes into its owner's group even while someone else is signed in. This one is
    // removed by hand at the end, because the constructor clears only kAnn's group.
    show_note_alert(app, NoteAlert::ready(), kBob, "b1", "");
    ASSERT_EQ(shown_for("a1").size(), 1u);
    // With no owner given nothing is removed; the second call, with kAnn, takes away both her list
    // entry and her notice.
    clear_at_sign_out(app, std::nullopt);
    EXPECT_EQ(shown_for("a1").size(), 1u);
    clear_at_sign_out(app, std::string(kAnn));
    EXPECT_TRUE(shown_for("a1").empty());
    EXPECT_EQ(shown_for("b1").size(), 1u);
    EXPECT_FALSE(list().mentions("a1"));
    EXPECT_TRUE(list().mentions("b1"));
    (void)platform::remove_toast_group(toast_identity(std::nullopt), platform::group_for(kBob));
}

TEST_F(NotesWatchTest, AnIdThatCannotStandInALinkGetsAPlainNotification) {
    // The dot keeps the id out of a link, so the alert goes out through the app's plain
    // notification, without the note's title.
    show_note_alert(app, NoteAlert::failed(), kAnn, "rec.1", "Weekly");
    EXPECT_EQ(app.notifications, std::vector<std::string>{"We couldn't finish your note"});
    EXPECT_EQ(app.notification_bodies, std::vector<std::string>{"Open the note in velto to see what happened."});
    notifications(false);
    show_note_alert(app, NoteAlert::ready(), kAnn, "rec 1", "");
    // Still the one from before: the setting silences plain notifications as well as toasts.
    EXPECT_EQ(app.notifications.size(), 1u);
}

}  // namespace
}  // namespace velto::app::notify::notes_watch_test
