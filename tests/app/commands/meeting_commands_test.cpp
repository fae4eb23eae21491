// The meeting commands and the requested starts against the real application record, a loopback
// fake of the service (the recording notice and the start reports) and a fake meeting road.
#include "app/commands/meeting_commands.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/commands/command_sides.h"
#include "app/local_web/callers.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/web_window.h"
#include "app/windows/home_marks.h"
#include "speech/meeting/meeting_clock.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands::meeting_commands_test {
namespace {

using meeting::MeetingStartError;
using meeting::StartedMeeting;
using test::ScriptedResponse;
using Kind = MeetingStartError::Kind;
using Ids = std::vector<std::optional<std::string>>;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kBob = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kReport = "/v1/me/recording-notice/start";

struct RecorderOutside final : CommandSides {
    std::atomic<bool> recording{false};
    bool recorder_recording() override { return recording.load(); }
};

// The tray, counting how often the main window was opened.
struct CountingTray final : state::Tray {
    std::atomic<int> opened{0};
    void open_app_window(platform::App&) override { ++opened; }
    void on_menu_event(platform::App&, const std::string&) override {}
};

// The meeting recording as the commands see it: a start answers what the test scripted (by
// default Ann's meeting, put in the slot); the other calls are counted.
class FakeRoad final : public MeetingRoad {
public:
    explicit FakeRoad(core::base::AutoAdvance advance = core::base::AutoAdvance::Yes)
        : clock_(core::base::ManualClock::system_time(std::chrono::seconds(1'700'000'000)), advance) {}
    std::expected<StartedMeeting, MeetingStartError> start(platform::App&,
                                                           std::optional<std::string> language) override {
        ++starts;
        languages.push_back(language.value_or(""));
        return on_start();
    }
    void stop_and_save(platform::App&) override { ++stops; }
    void pause(platform::App&) override { ++pauses; }
    void resume(platform::App&) override { ++resumes; }
    void delete_waiting(platform::App&) override {
        ++deletes;
        if (delete_throws) throw std::runtime_error("the disk went away");
    }
    core::base::Clock& clock() override { return clock_; }
    core::base::Runtime& runtime() override { return runtime_; }

    std::function<std::expected<StartedMeeting, MeetingStartError>()> on_start;
    std::atomic<int> starts{0}, stops{0}, pauses{0}, resumes{0}, deletes{0};
    std::vector<std::string> languages;
    bool delete_throws = false;
    core::base::ManualClock clock_;

private:
    core::base::Runtime runtime_{2, 2};
};

class MeetingCommands : public ::testing::Test {
protected:
    MeetingCommands() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
        app.state().manage(state);
        set_command_sides(outside_);
        detail::reset_meeting_commands();
        windows::detail::reset_home_marks();
        use_road(std::make_shared<FakeRoad>());
        service.on("POST", kReport, ScriptedResponse::json(200, "{}"));
        auto n = saved_subsystems;
        n.tray = tray;
        state::set_subsystems(n);
    }
    ~MeetingCommands() override {
        // The tasks end first: none of them may hold the road's last handle; nor may a home
        // window's build (the settings' commands open the home) still reach the tray below.
        road->runtime().shutdown();
        ui::detail::wait_for_home_threads();
        set_meeting_road(nullptr);
        set_web_home_hooks({});
        state::set_subsystems(saved_subsystems);
        set_command_sides(nullptr);
    }
    void use_road(std::shared_ptr<FakeRoad> r) {
        if (road) road->runtime().shutdown();
        road = std::move(r);
        road->on_start = [this]() -> std::expected<StartedMeeting, MeetingStartError> {
            put_running(kAnn);
            return StartedMeeting{"m1", kAnn, std::nullopt};
        };
        set_meeting_road(road);
    }
    void sign_in(const char* id = kAnn) {
        ASSERT_EQ(state->session->keep_session({"tok", {id, "ann@velto.test", "Ann"}}, session::CheckGeneration::No, 0,
                                               std::nullopt),
                  session::KeepOutcome::Kept);
    }
    void sign_out() { (void)state->session->end_locally(); }
    void put_running(const std::string& owner, bool paused = false, std::chrono::seconds recorded = {}) {
        auto running = std::make_shared<state::RunningMeeting>();
        running->id = "m1";
        running->record.owner_sub = owner;
        running->clock = std::make_shared<speech::meeting::PausableMeetingClock>(road->clock().steady_now() - recorded);
        if (paused) running->clock->pause(road->clock().steady_now());
        state->meeting.with([&](std::shared_ptr<state::RunningMeeting>& slot) { slot = running; });
    }
    void clear_running() {
        state->meeting.with([](std::shared_ptr<state::RunningMeeting>& slot) { slot.reset(); });
    }
    // The reports that reached the service: the workspace header ("" for none) and the body.
    std::vector<std::pair<std::string, std::string>> reports() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : service.requests_to("POST", kReport))
            out.emplace_back(r.header("x-mirt-workspace-id").value_or(""), r.body);
        return out;
    }
    std::expected<void, std::string> start(bool confirmed, Ids in) {
        return start_meeting(app, state, confirmed, MeetingQuestionView{false, false, false, std::move(in)});
    }
    platform::InvokeRequest web_call(std::string window = "velto-local") {
        platform::InvokeRequest call;
        call.window = call.webview = window;
        const auto origin =
            window == "velto-local" ? std::string(local_web::kLocalOrigin) : local_web::web_app_origin();
        call.url = origin + "/home";
        call.origin = origin;
        return call;
    }

    test::TempDir dir{"velto-meeting-commands"};
    test::FakeHttpService service;
    std::shared_ptr<state::AppState> state;
    test::FakeApp app;
    std::shared_ptr<RecorderOutside> outside_ = std::make_shared<RecorderOutside>();
    std::shared_ptr<FakeRoad> road;
    state::Subsystems saved_subsystems = state::subsystems();
    std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
    test::LogCapture log;
};

TEST(MeetingQuestion, ReadsAnObjectOrAShortArrayAndChecksTheWorkspaceIds) {
    struct Case {
        platform::Json value;
        std::optional<MeetingQuestionView> read;
        std::string error;
    };
    const std::vector<Case> cases = {
        {platform::Json::object(), MeetingQuestionView{}, ""},
        {{{"ask", true}, {"known", true}, {"other", 1}, {"acknowledgeIn", {"w1", nullptr}}},
         MeetingQuestionView{true, false, true, {"w1", std::nullopt}},
         ""},
        {platform::Json::array({true}), MeetingQuestionView{true, false, false, {}}, ""},
        {platform::Json::array({true, true, true, platform::Json::array(), true}), std::nullopt,
         "invalid length 5, expected fewer elements in array"},
        {{{"ask", "yes"}}, std::nullopt, "invalid type: string \"yes\", expected a boolean"},
        {{{"acknowledgeIn", nullptr}}, std::nullopt, "invalid type: null, expected a sequence"},
        {"ask", std::nullopt, "invalid type: string \"ask\", expected struct MeetingQuestionView"},
    };
    for (const auto& c : cases) {
        const auto read = read_meeting_question(c.value);
        if (!c.read) {
            ASSERT_FALSE(read) << c.value.dump();
            EXPECT_EQ(read.error(), c.error);
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->ask, c.read->ask);
        EXPECT_EQ(read->known, c.read->known);
        EXPECT_EQ(read->acknowledge_in, c.read->acknowledge_in) << c.value.dump();
    }

    EXPECT_EQ(checked_workspace_ids({}), Ids{std::nullopt});
    EXPECT_EQ(checked_workspace_ids({"w-1_A", std::nullopt}), (Ids{"w-1_A", std::nullopt}));
    EXPECT_EQ(checked_workspace_ids({std::string(128, 'a')}), Ids{std::string(128, 'a')});
    for (const std::string& bad : {std::string(129, 'a'), std::string(), std::string("a b"), std::string("w/1")})
        EXPECT_EQ(checked_workspace_ids({"w1", bad}), std::nullopt) << bad;
}

TEST_F(MeetingCommands, AStartReportsOncePerWorkspaceOnlyForTheClickingPersonsOwnMeeting) {
    sign_in();
    ASSERT_TRUE(start(false, {}));
    ASSERT_TRUE(test::eventually([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0], (std::pair<std::string, std::string>{"", "{}"}));
    EXPECT_EQ(service.requests_to("POST", kReport)[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(road->languages, std::vector<std::string>{"en"});

    clear_running();
    ASSERT_TRUE(start(true, {"w1", std::nullopt}));
    ASSERT_TRUE(test::eventually([&] { return reports().size() == 3; }));
    auto made = reports();
    std::sort(made.begin() + 1, made.end());
    const std::string acknowledged = R"({"acknowledged":true,"surface":"windows"})";
    EXPECT_EQ(made[1], (std::pair<std::string, std::string>{"", acknowledged}));
    EXPECT_EQ(made[2], (std::pair<std::string, std::string>{"w1", acknowledged}));

    // The meeting that started is another account's: one warning per target, nothing reported.
    clear_running();
    road->on_start = [] { return StartedMeeting{"m2", kBob, std::nullopt}; };
    ASSERT_TRUE(start(true, {"w1", "w2"}));
    std::size_t warnings = 0;
    for (const auto& r : log.records())
        warnings += r.message == "meeting start not reported: it belongs to someone else than the person who clicked";
    EXPECT_EQ(warnings, 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reports().size(), 3u);
}

TEST_F(MeetingCommands, RefusalsAnswerOneTextKeyAndABadWorkspaceStartsNothing) {
    sign_in();
    for (const std::string& bad : {std::string(129, 'x'), std::string(), std::string("with space")}) {
        EXPECT_EQ(start(false, {bad}), std::unexpected(std::string("meeting.startFailed"))) << bad;
    }
    EXPECT_TRUE(log.contains("meeting: the question's workspace is not an id; not started"));
    EXPECT_EQ(road->starts, 0);

    outside_->recording = true;
    EXPECT_EQ(start(false, {}), std::unexpected(std::string("meeting.finishRunningFirst")));
    EXPECT_TRUE(log.contains("meeting: not started, the velto is recording"));
    EXPECT_EQ(road->starts, 0);
    outside_->recording = false;

    struct Case {
        MeetingStartError error;
        std::string key;
    };
    const std::vector<Case> cases = {
        {Kind::NotSignedIn, "error.signInFirst"},
        {Kind::DiskFull, "meeting.diskFull"},
        {Kind::MicBlocked, "meeting.startMicBlocked"},
        {Kind::OtherAccountRecording, "meeting.otherAccountRecording"},
        {MeetingStartError::capture(
             speech::capture::CaptureError::no_device(speech::capture::CaptureSource::Microphone)),
         "meeting.noMicrophone"},
        {MeetingStartError::failed("boom"), "meeting.startFailed"},
    };
    for (const auto& c : cases) {
        road->on_start = [&] { return std::unexpected(c.error); };
        EXPECT_EQ(start(false, {}), std::unexpected(c.key));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(reports().empty());
}

TEST_F(MeetingCommands, ASecondStartGivesItsAcknowledgementToTheMeetingThatOpensFirst) {
    sign_in();
    // Found: the first start's meeting shows up in the slot while the second waits.
    road->on_start = [this]() -> std::expected<StartedMeeting, MeetingStartError> {
        state->meeting_starts.starting = true;
        put_running(kAnn);
        return std::unexpected(MeetingStartError(Kind::StartUnderWay));
    };
    ASSERT_TRUE(start(true, {"w1"}));
    EXPECT_TRUE(log.contains("meeting: a second start acknowledged the notice for the meeting that started first"));
    ASSERT_TRUE(test::eventually([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0].first, "w1");

    // Nothing opens any more.
    clear_running();
    state->meeting_starts.starting = false;
    road->on_start = [] { return std::unexpected(MeetingStartError(Kind::StartUnderWay)); };
    EXPECT_EQ(start(false, {}), std::unexpected(std::string("meeting.startFailed")));

    // The person left meanwhile: null, nothing reported.
    state->meeting_starts.starting = true;
    sign_out();
    EXPECT_TRUE(start(false, {}));

    // Still opening after 20 s: null, and the background waiter takes the report over (and gives
    // up after its own 60 s).
    sign_in();
    EXPECT_TRUE(start(false, {}));
    EXPECT_TRUE(test::eventually([&] {
        return log.contains(
            "meeting: the start did not open in time, or its person left; the confirm was not reported");
    }));
    state->meeting_starts.starting = false;
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(MeetingCommands, OneConfirmWaitsAtATimeAndReportsEachWorkspaceOnceTheStartRecords) {
    use_road(std::make_shared<FakeRoad>(core::base::AutoAdvance::No));
    sign_in();
    state->meeting_starts.starting = true;
    const auto ann = signed_in_with_token(*state);
    ASSERT_TRUE(ann);
    confirm_start_once(app, {ann, true}, {std::nullopt, "w1"});
    confirm_start_once(app, {ann, false}, {"w2"});
    EXPECT_TRUE(log.contains("meeting: another confirm is already waiting for the start to open; this one is dropped"));
    put_running(kAnn);
    // The waiter may still be on its way into its next sleep: the clock moves on each look, so
    // that sleep ends too.
    const auto poll = [&] { road->clock_.advance(kStartPoll); };
    ASSERT_TRUE(test::eventually([&] {
        poll();
        return reports().size() == 2;
    }));
    auto made = reports();
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made[0].first, "");
    EXPECT_EQ(made[1].first, "w1");

    // The flag is free again: a confirm whose person signs out reports nothing.
    clear_running();
    ASSERT_TRUE(test::eventually([&] { return !detail::confirm_waiting(); }));
    confirm_start_once(app, {ann, true}, {std::nullopt});
    sign_out();
    EXPECT_TRUE(test::eventually([&] {
        poll();
        return log.contains(
            "meeting: the start did not open in time, or its person left; the confirm was not reported");
    }));
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(MeetingCommands, StopPauseAndResumeActOnlyOnTheMeetingThePersonMayEnd) {
    struct Case {
        std::optional<std::string> owner;
        const char* signed_in;
        std::optional<std::string> last_owner;
        bool stops;
        bool pauses;
    };
    const std::vector<Case> cases = {
        {std::nullopt, kAnn, std::nullopt, false, false},
        {kAnn, kAnn, std::nullopt, true, true},
        {kBob, kAnn, std::nullopt, false, false},
        {kAnn, nullptr, kAnn, true, true},
        {kAnn, nullptr, kBob, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner.value_or("none") + " / " + (c.signed_in ? c.signed_in : "nobody"));
        sign_out();
        if (c.signed_in) sign_in(c.signed_in);
        state->meeting_starts.last_owner.with([&](std::optional<std::string>& last) { last = c.last_owner; });
        clear_running();
        if (c.owner) put_running(*c.owner);
        road->stops = road->pauses = road->resumes = 0;
        stop_meeting(app, *state);
        pause_meeting(app, *state);
        resume_meeting(app, *state);
        EXPECT_EQ(road->stops, c.stops ? 1 : 0);
        EXPECT_EQ(road->pauses, c.pauses ? 1 : 0);
        EXPECT_EQ(road->resumes, c.pauses ? 1 : 0);
    }
    EXPECT_TRUE(delete_waiting_meetings(app));
    road->delete_throws = true;
    const auto failed = delete_waiting_meetings(app);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the deletion job failed: the disk went away");
    EXPECT_EQ(road->deletes, 2);
}

TEST_F(MeetingCommands, ARequestedStartAsksTheNoticeFirstAndShowsWhatWentWrong) {
    sign_in();
    app.create_window({"home", "velto://localhost/", "velto", true});
    // A workspace wants the notice: the home hears the question; nothing starts.
    service.on("GET", "/v1/me", ScriptedResponse::json(200, R"({"user":{"id":"x"},"organisations":[]})"));
    service.on("GET", "/v1/me/recording-notice", ScriptedResponse::json(200, R"({"acknowledgementRequired":true})"));
    meeting_start_task(app, "de");
    EXPECT_TRUE(log.contains("meeting: the workspace requires the recording notice; its confirm is asked"));
    EXPECT_TRUE(app.saw("home:meeting-consent"));
    EXPECT_TRUE(windows::meeting_consent_pending());
    EXPECT_EQ(road->starts, 0);

    // No answer: it starts, reports with the empty body and, with openNoteOnStart off, opens nothing.
    service.on("GET", "/v1/me/recording-notice", ScriptedResponse::json(503, "{}"));
    meeting_start_task(app, "de");
    EXPECT_EQ(road->starts, 1);
    EXPECT_EQ(road->languages.back(), "de");
    ASSERT_TRUE(test::eventually([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0].second, "{}");
    EXPECT_EQ(tray->opened, 0);
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.openNoteOnStart = true;
    }
    clear_running();
    meeting_start_task(app, "de");
    EXPECT_EQ(tray->opened, 1);

    // A second ask is only logged; a full disk is told and brings up the main window.
    road->on_start = [] { return std::unexpected(MeetingStartError(Kind::AlreadyRecording)); };
    meeting_start_task(app, "de");
    EXPECT_TRUE(log.contains("meeting: the tray start was a second ask; the first goes on"));
    EXPECT_TRUE(app.notifications.empty());
    EXPECT_EQ(tray->opened, 1);
    road->on_start = [] { return std::unexpected(MeetingStartError(Kind::DiskFull)); };
    meeting_start_task(app, "de");
    ASSERT_EQ(app.notification_bodies.size(), 1u);
    EXPECT_NE(app.notification_bodies[0], "");
    EXPECT_EQ(tray->opened, 2);

    // While the recorder records, every tray request is told and logged.
    outside_->recording = true;
    clear_running();
    request_meeting_start(app);
    request_meeting_start(app);
    EXPECT_EQ(app.notification_bodies.size(), 3u);
}

TEST_F(MeetingCommands, TheWebAppsHomeCommandsAnswerOnlyItsOwnPagesAndTakeOnePressAtATime) {
    sign_in();
    platform::InvokeRequest stranger;
    stranger.window = stranger.webview = "home";
    stranger.url = "velto://localhost/";
    stranger.origin = "velto://localhost";
    EXPECT_EQ(recording_state_from_home(app, stranger), std::unexpected(std::string("refused")));
    EXPECT_EQ(start_recording_from_home(app, stranger), std::unexpected(std::string("refused")));
    EXPECT_EQ(open_meetings_from_settings(app, stranger), std::unexpected(std::string("refused")));
    EXPECT_EQ(open_dictation_from_settings(app, stranger), std::unexpected(std::string("refused")));
    EXPECT_EQ(open_your_velto_from_settings(app, stranger), std::unexpected(std::string("refused")));
    EXPECT_EQ(restart_to_update_from_home(app, stranger), std::unexpected(std::string("refused")));
    // The web window kept for another person: refused as well.
    ui::set_web_window_owner(kBob);
    EXPECT_EQ(start_recording_from_home(app, web_call("velto")), std::unexpected(std::string("refused")));
    ui::set_web_window_owner(std::nullopt);

    // Presses 1.5 s apart start one meeting; the third, 2 s after the first, finds it running.
    ASSERT_TRUE(start_recording_from_home(app, web_call()));
    road->clock_.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(start_recording_from_home(app, web_call()));
    ASSERT_TRUE(test::eventually([&] { return road->starts == 1; }));
    road->clock_.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(test::eventually([&] { return state->meeting.copy() != nullptr; }));
    ASSERT_TRUE(start_recording_from_home(app, web_call()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(road->starts, 1);

    // While the recorder records: the refusal is told at most once per 2 s.
    clear_running();
    outside_->recording = true;
    road->clock_.advance(std::chrono::seconds(3));
    ASSERT_TRUE(start_recording_from_home(app, web_call()));
    ASSERT_TRUE(start_recording_from_home(app, web_call()));
    EXPECT_EQ(app.notification_bodies.size(), 1u);
    outside_->recording = false;

    // The recorder's pages are not yet available: the web application keeps its own page.
    EXPECT_EQ(open_your_velto_from_settings(app, web_call()), std::unexpected(std::string("not yet available")));

    // The meetings and the dictation part of the home, each once per 2 s.
    ASSERT_TRUE(open_meetings_from_settings(app, web_call()));
    EXPECT_EQ(windows::take_home_part(), windows::HomePart::Meetings);
    ASSERT_TRUE(open_meetings_from_settings(app, web_call()));
    EXPECT_EQ(windows::take_home_part(), std::nullopt);
    ASSERT_TRUE(open_dictation_from_settings(app, web_call()));
    EXPECT_EQ(windows::take_home_part(), windows::HomePart::Dictation);
    ASSERT_TRUE(open_dictation_from_settings(app, web_call()));
    EXPECT_EQ(windows::take_home_part(), std::nullopt);

    // The restart: one per 10 s, and only for a downloaded update while nothing records.
    int installs = 0;
    int offer = 4;
    bool must_wait = false;
    WebHomeHooks hooks;
    hooks.update_offer_state = [&] { return offer; };
    hooks.updates_must_wait = [&](platform::App&) { return must_wait; };
    hooks.download_and_install = [&](platform::App&) { ++installs; };
    set_web_home_hooks(hooks);
    ASSERT_TRUE(restart_to_update_from_home(app, web_call()));
    ASSERT_TRUE(restart_to_update_from_home(app, web_call()));
    EXPECT_EQ(installs, 1);
    std::atomic<std::uint64_t> last{0};
    EXPECT_TRUE(accept_restart_press(last, 5'000));
    EXPECT_FALSE(accept_restart_press(last, 14'999));
    EXPECT_TRUE(accept_restart_press(last, 15'000));
    detail::reset_meeting_commands();
    must_wait = true;
    ASSERT_TRUE(restart_to_update_from_home(app, web_call()));
    detail::reset_meeting_commands();
    must_wait = false;
    offer = 1;
    ASSERT_TRUE(restart_to_update_from_home(app, web_call()));
    EXPECT_EQ(installs, 1);
}

TEST_F(MeetingCommands, TheRecordingStateIsThePersonsOwnMeetingOrTheRecorders) {
    sign_in();
    const auto state_of = [&] { return recording_state_json(recording_state(*state)); };
    EXPECT_EQ(state_of().dump(),
              R"({"state":"none","seconds":0,"velto":false,"connectVelto":false,"veltoPaused":false})");
    put_running(kAnn, false, std::chrono::seconds(5));
    EXPECT_EQ(state_of()["state"], "recording");
    EXPECT_EQ(state_of()["seconds"], 5);
    put_running(kAnn, true, std::chrono::seconds(7));
    EXPECT_EQ(state_of()["state"], "paused");
    EXPECT_EQ(state_of()["seconds"], 7);
    // Another account's meeting: as if none ran; the recorder's take shows.
    put_running(kBob, false, std::chrono::seconds(9));
    outside_->recording = true;
    EXPECT_EQ(state_of().dump(),
              R"({"state":"none","seconds":0,"velto":true,"connectVelto":false,"veltoPaused":false})");
    put_running(kAnn);
    EXPECT_EQ(state_of()["velto"], false);
    const auto answer = recording_state_from_home(app, web_call());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["state"], "recording");
}

}  // namespace
}  // namespace velto::app::commands::meeting_commands_test
