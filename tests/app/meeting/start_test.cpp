/*
 * Starts meetings through start() with simulated audio devices, a scripted service and a clock
 * moved by hand, and checks what is recorded, shown and refused. The fixture fills a Starter with
 * callbacks that read its members when called, so a test changes free space, privacy or power just
 * by setting a member. A start runs through its refusals, the role check and the languages
 * request, then writes files and installs the meeting in state->meeting. Since one meeting can run
 * at a time, tests call end() before they start another.
 */
#include "app/meeting/start.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/state/shell_life.h"
#include "app/ui/ui_words.h"
#include "core/meeting/pending_meeting.h"
#include "core/settings/settings_file.h"
#include "platform/sim/simulated_audio.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using namespace signin::test_support;
using Kind = MeetingStartError::Kind;
using platform::sim::SimulatedAudioHost;

constexpr std::uint64_t kMiB = 1024 * 1024;

// What the person was shown and what was counted, in order.
struct ShownUi final : dictation::TakeUi {
    std::vector<std::string> seen;
    void show_error(std::string_view key, std::optional<std::string_view>) override {
        seen.push_back("error " + std::string(key));
    }
    void show_notice(std::string_view key) override { seen.push_back("notice " + std::string(key)); }
    void notify_key(std::string_view key) override { seen.push_back("notify " + std::string(key)); }
    // The payload is kept as dumped JSON, so tests can compare names and values as one string.
    void track(std::string_view event, const platform::Json& p) override {
        seen.push_back("track " + std::string(event) + " " + p.dump());
    }
    // Compares whole lines, so a key must be given with its "error", "notice" or "notify" in
    // front.
    bool saw(std::string_view what) const { return std::ranges::find(seen, what) != seen.end(); }
};

// A signed-out person with a working microphone, speakers, ample disk space and a granting
// service: signing in is all a test needs before a start succeeds.
class MeetingStartTest : public SignInFlowTest {
protected:
    MeetingStartTest() {
        mic = host->add_device({.name = "Mic", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}});
        speakers =
            host->add_device({.name = "Speakers", .capture = false, .format = {16000, 1, platform::SampleFormat::F32}});
        host->set_default_input(mic);
        host->set_default_output(speakers);
        // Held to the end of the constructor. The path points into the test's own folder, so a
        // test can tell from settings.json whether the settings were saved.
        std::lock_guard lk(state->settings->lock);
        state->settings->path = dir / "settings.json";
        starter.state = state;
        starter.ui = &shown;
        starter.clock = &clock;
        starter.mics = mics;
        starter.sealer = &sealer;
        // Captures the fixture and not the value, so a later change of free is seen by the next
        // start.
        starter.free_bytes = [this](const std::filesystem::path&) { return free; };
        starter.privacy = [this] { return privacy; };
        // Keeps the last request in awake even when the answer is a refusal.
        starter.keep_awake = [this](bool on) {
            awake = on;
            return !power_refused;
        };
        starter.open_for_meeting = [this](const std::string& id, bool clicked) {
            take_note.push_back(id + (clicked ? " clicked" : ""));
        };
        // Notes the id and starts no supervision, so nothing runs beside the test.
        starter.supervise = [this](SuperviseStart s) { supervised.push_back(s.id); };
        // The default answers grant the role and know no languages; a test that needs something
        // else registers the same path again.
        service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
        service.on("GET", "/v1/me/preferences", ScriptedResponse::json(404, "{}"));
    }
    // Runs before the members are destroyed, so the streams of a meeting left running stop while
    // the simulated devices still exist.
    ~MeetingStartTest() override { end(); }

    std::expected<StartedMeeting, MeetingStartError> go(std::optional<std::string> click = std::string("en"),
                                                        std::optional<std::string> workspace = std::nullopt) {
        return start(starter, std::move(click), std::move(workspace));
    }
    // Ends the running meeting, as stopping will.
    void end() {
        // Does nothing when no meeting runs, so the destructor may follow a test that has already
        // ended its own. The system sound is checked apart because a meeting of the microphone
        // alone has none.
        state->meeting.with([](std::shared_ptr<state::RunningMeeting>& m) {
            if (m) {
                if (m->microphone) m->microphone->stop();
                if (m->system_sound) m->system_sound->stop();
            }
            m.reset();
        });
    }
    std::filesystem::path folder() const {
        return state->meetings_pending_folder / core::meeting::owner_folder_name(kUserId);
    }
    std::size_t files() const {
        // With the error code, a folder that does not exist gives an empty walk and the count 0
        // instead of an exception.
        std::error_code ec;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder(), ec)) ++n;
        return n;
    }

    // Declared before mics, whose initialiser uses it: members are initialised in the order of
    // declaration.
    std::shared_ptr<SimulatedAudioHost> host = std::make_shared<SimulatedAudioHost>();
    std::shared_ptr<platform::sim::SimulatedDevice> mic, speakers;
    std::shared_ptr<speech::capture::MicrophoneChoice> mics =
        std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    ShownUi shown;
    Starter starter;
    // No value means the free space could not be read, which is not the same as 0.
    std::optional<std::uint64_t> free = 100'000 * kMiB;
    platform::MicrophonePrivacy privacy = platform::MicrophonePrivacy::Allowed;
    bool awake = false;
    bool power_refused = false;
    std::vector<std::string> take_note, supervised;
};

TEST_F(MeetingStartTest, AStartRecordsBothSourcesWritesItsRecordAndInstallsTheMeeting) {
    sign_in_directly();
    auto started = go(std::string("de"), std::string("ws-1"));
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_TRUE(started->id.starts_with("windows-"));
    EXPECT_EQ(started->owner, kUserId);
    const auto running = state->meeting.copy();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->system_sound);
    EXPECT_TRUE(running->writer->has_second());
    EXPECT_TRUE(awake);
    // The flag covers the start alone; left set, it would turn away the next start as one already
    // under way.
    EXPECT_FALSE(state->meeting_starts.starting.load());
    const auto record = core::meeting::read_record(folder(), started->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->workspace_id, "ws-1");
    EXPECT_EQ(record->start_click_language, "de");
    EXPECT_TRUE(record->start_click_at_ms.has_value());
    // While recording, the audio lies under the partial name with a lock file beside it, the two
    // things recovery looks at after a crash.
    EXPECT_TRUE(std::filesystem::exists(folder() / (started->id + ".partial.velto-audio")));
    EXPECT_TRUE(std::filesystem::exists(folder() / (started->id + ".recording.lock")));
    EXPECT_EQ(supervised, std::vector<std::string>{started->id});
    EXPECT_EQ(take_note, std::vector<std::string>{started->id + " clicked"});
    EXPECT_TRUE(shown.saw(R"(track recording_started {"origin":"mic"})"));
    // The workspace header goes with the role check only.
    const auto checks = service.requests_to("GET", "/v1/me/permissions");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].headers.count("x-mirt-workspace-id"), 1u);
    const auto prefs = service.requests_to("GET", "/v1/me/preferences");
    ASSERT_EQ(prefs.size(), 1u);
    // The preferences belong to the person and not to a workspace, so this request goes without
    // the header.
    EXPECT_EQ(prefs[0].headers.count("x-mirt-workspace-id"), 0u);

    // A second start of the same person is only logged.
    test::LogCapture log;
    shown.seen.clear();
    // The workspace and language do not matter here: the running meeting of the same owner is
    // enough to refuse.
    EXPECT_EQ(go().error().kind(), Kind::AlreadyRecording);
    EXPECT_TRUE(log.contains("this second ask is dropped"));
    EXPECT_TRUE(shown.seen.empty());
}

TEST_F(MeetingStartTest, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        bool signed_in, quitting, starting, updating;
        std::optional<std::string> running_owner;
        Kind want;
    };
    // The rows also set conditions that come later in the order. The first has quitting, starting
    // and updating all set and must still answer NotSignedIn; the third has updating set and must
    // answer StartUnderWay.
    const std::vector<Case> cases = {
        {"nobody signed in", false, true, true, true, std::nullopt, Kind::NotSignedIn},
        {"quitting and updating", true, true, false, true, std::nullopt, Kind::Closing},
        {"a start under way", true, false, true, true, std::nullopt, Kind::StartUnderWay},
        {"updating", true, false, false, true, std::nullopt, Kind::Updating},
        {"my meeting", true, false, false, false, std::string(kUserId), Kind::AlreadyRecording},
        {"another's meeting", true, false, false, false, std::string("bob"), Kind::OtherAccountRecording},
    };
    for (const auto& c : cases) {
        if (c.signed_in) sign_in_directly();
        state::quitting().store(c.quitting);
        state->meeting_starts.starting.store(c.starting);
        state->update_installing.store(c.updating);
        if (c.running_owner) {
            state::RunningMeeting m;
            m.record.owner_sub = c.running_owner;
            // A bare meeting with an owner and no streams is enough, as the refusal rests on who
            // owns it.
            state->meeting.with([&](auto& slot) { slot = std::make_shared<state::RunningMeeting>(m); });
        }
        auto r = go();
        // Put back before the ASSERT: the flag is shared by the process, and leaving the test
        // early would keep later tests quitting.
        state::quitting().store(false);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind(), c.want) << c.name;
        // A refusal after the flag was taken hands it back; one before leaves the other start's.
        const bool before_the_flag =
            c.want == Kind::NotSignedIn || c.want == Kind::Closing || c.want == Kind::StartUnderWay;
        // Traced for two rows: StartUnderWay began with the flag set by another start, so it stays
        // true; Updating took the flag itself, so it must be false again.
        EXPECT_EQ(state->meeting_starts.starting.load(), c.starting && before_the_flag) << c.name;
        state->meeting_starts.starting.store(false);
        state->update_installing.store(false);
        // The slot, the flags and the session are cleared so that the next row meets its own
        // condition and none from this one.
        state->meeting.with([](auto& slot) { slot.reset(); });
        (void)state->session->end_locally();
    }
    // None of the refusals may leave a record or audio file behind.
    EXPECT_EQ(files(), 0u);
}

TEST_F(MeetingStartTest, EveryRefusalShownHasItsKeyAndUsageCode) {
    using speech::capture::CaptureError;
    using speech::capture::CaptureSource;
    struct Case {
        MeetingStartError error;
        // No value means the refusal is neither shown nor counted, as for the two that only meet a
        // start or meeting of the same person.
        std::optional<std::string_view> key, code;
    };
    // The same kind of capture error leads to different keys: a missing device depends on the
    // source, and the two device errors are told apart by their message text alone. MicBlocked has
    // its own words but is counted as "other".
    const std::vector<Case> cases = {
        {Kind::AlreadyRecording, std::nullopt, std::nullopt},
        {Kind::StartUnderWay, std::nullopt, std::nullopt},
        {Kind::NotSignedIn, "error.signInFirst", "sign_in_first"},
        {Kind::Updating, "meeting.updating", "updating"},
        {Kind::Closing, "meeting.closing", "closing"},
        {Kind::DiskFull, "meeting.diskFull", "disk_full"},
        {Kind::MicBlocked, "meeting.startMicBlocked", "other"},
        {Kind::OtherAccountRecording, "meeting.otherAccountRecording", "other"},
        {MeetingStartError::capture(CaptureError::no_device(CaptureSource::Microphone)), "meeting.noMicrophone",
         "other"},
        {MeetingStartError::capture(CaptureError::no_device(CaptureSource::SystemAudio)), "error.microphone",
         "microphone"},
        {MeetingStartError::capture(CaptureError::device("Access is denied. (0x80070005)")), "error.micPrivacy",
         "mic_privacy"},
        {MeetingStartError::capture(CaptureError::device("the device is in use by another application (0x8889000A)")),
         "error.micInUse", "mic_in_use"},
        {MeetingStartError::api(core::service::ApiError::network("down")), "meeting.startFailed", "start_failed"},
        {Kind::RoleRefused, "meeting.roleRefusedStart", "other"},
        {MeetingStartError::on_device(speech::meeting::OnDeviceError::needs_model()), "meeting.needsModel", "other"},
        {MeetingStartError::on_device(speech::meeting::OnDeviceError::no_pc_model()), "error.speechModel",
         "speech_model"},
        {MeetingStartError::on_device(speech::meeting::OnDeviceError::stopped()), "error.speechEngine",
         "speech_engine"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.key(), c.key) << c.error.display();
        EXPECT_EQ(c.error.usage_code(), c.code) << c.error.display();
    }
    EXPECT_EQ(MeetingStartError(Kind::MicBlocked).display(), "Windows keeps the microphone from velto");

    // Shown: the log line, two usage events and the indicator.
    test::LogCapture log;
    // Nobody is signed in, which makes this the shortest way to a refusal that is shown.
    EXPECT_EQ(go().error().kind(), Kind::NotSignedIn);
    EXPECT_TRUE(log.contains("meeting did not start: not signed in"));
    // The whole list is compared, so the order counts and any further line would fail the test.
    EXPECT_EQ(shown.seen,
              (std::vector<std::string>{R"(track recording_failed {"origin":"mic","code":"sign_in_first"})",
                                        R"(track error_shown {"screen":"home_signed_in","code":"sign_in_first"})",
                                        "error error.signInFirst"}));
}

TEST_F(MeetingStartTest, ANearlyFullDiskRefusesAndALowOneWarns) {
    sign_in_directly();
    free = 150 * kMiB;
    EXPECT_EQ(go().error().kind(), Kind::DiskFull);
    // The space is checked before the owner's folder is made, so a refusal leaves no trace on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    // 150 MiB refuses and 600 MiB starts with a warning, so the limit for refusing lies between
    // the two.
    free = 600 * kMiB;
    ASSERT_TRUE(go());
    EXPECT_TRUE(shown.saw("notify meeting.diskLow"));
    // For a path that does not exist yet, the space is asked of the nearest parent that does. A
    // reading without a value counts as Enough, so an unreadable disk does not stop a meeting.
    EXPECT_EQ(disk_space_level(dir / "a" / "b",
                               [&](const std::filesystem::path& p) {
                                   EXPECT_EQ(p, dir.path());  // the nearest folder that exists
                                   return std::optional<std::uint64_t>();
                               }),
              DiskLevel::Enough);
}

// Windows refusing the power request leaves the meeting recording, and the person is told once
// that the PC may fall asleep meanwhile; a start it grants tells nothing.
TEST_F(MeetingStartTest, APowerRequestWindowsRefusesIsToldOnceAndTheMeetingRecords) {
    sign_in_directly();
    power_refused = true;
    test::LogCapture log;
    auto started = go();
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_TRUE(state->meeting.copy());
    // Counted and not just looked for, since a second notice would be wrong as well.
    EXPECT_EQ(std::ranges::count(shown.seen, "notify meeting.noKeepAwake"), 1);
    EXPECT_TRUE(log.contains("the PC cannot be kept awake while it records"));
    // Differing texts show that the German words exist and are not the English ones.
    EXPECT_NE(ui::ui_words::text("de", "meeting.noKeepAwake"), ui::ui_words::text("en", "meeting.noKeepAwake"));
}

TEST_F(MeetingStartTest, ABlockedMicrophoneStartsOnASecondPressWithinThirtySeconds) {
    sign_in_directly();
    privacy = platform::MicrophonePrivacy::Denied;
    EXPECT_EQ(go().error().kind(), Kind::MicBlocked);
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(go());
    // Marks that the person went ahead against a blocked reading, which a normal start does not.
    EXPECT_TRUE(state->meeting_starts.started_over_blocked.load());
    end();
    // No time has passed since the start, yet the press is refused: starting used up the earlier
    // refusal, so this is a first press.
    EXPECT_EQ(go().error().kind(), Kind::MicBlocked);
    clock.advance(std::chrono::seconds(31));
    EXPECT_EQ(go().error().kind(), Kind::MicBlocked);  // too late: a first press again
    // An allowed reading in between forgets the refusal.
    privacy = platform::MicrophonePrivacy::Allowed;
    ASSERT_TRUE(go());
    end();
    privacy = platform::MicrophonePrivacy::Denied;
    // This press comes 1 s after the allowed start and the refusal before it. Had that refusal
    // been kept, it would count as a second press within thirty seconds and start.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(go().error().kind(), Kind::MicBlocked);
}

TEST_F(MeetingStartTest, TheRoleCheckRefusesOnlyOnAClearNo) {
    sign_in_directly();
    // A readable answer without the permission is the clear no.
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":[]})"));
    EXPECT_EQ(go().error().kind(), Kind::RoleRefused);
    // The answer may also be a list of objects; the permission is found inside one of them.
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"([{"permissions":["a","notes.create"]}])"));
    ASSERT_TRUE(go());
    end();
    auto late = ScriptedResponse::json(200, R"({"permissions":[]})");
    // The answer is a no, but it comes after 3 s. The start does not wait for it and treats the
    // silence as leave to record.
    late.delay = std::chrono::seconds(3);
    service.on("GET", "/v1/me/permissions", late);
    // Uses the real clock, because the scripted delay passes in real time and not on the test's
    // clock. Staying under 2900 ms shows that the start did not sit out the 3000 ms.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(go());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2900));
}

TEST_F(MeetingStartTest, TheAccountsFirstLanguageIsKeptForThePerson) {
    sign_in_directly();
    service.on("GET", "/v1/me/preferences",
               ScriptedResponse::json(200, R"({"transcriptionLanguages":[" de-de ","en"]})"));
    auto started = go();
    ASSERT_TRUE(started);
    // The first entry, " de-de ", is trimmed and written in the usual form; "en" is not used.
    EXPECT_EQ(core::meeting::read_record(folder(), started->id)->language, "de-DE");
    {
        std::lock_guard lk(state->settings->lock);
        EXPECT_EQ(state->settings->record.meetingLanguage, "de-DE");
        // The language is stored with its owner, so it can be told whose choice it is.
        EXPECT_EQ(state->settings->record.meetingLanguageFor, kUserId);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
    end();
    // A languages request that does not answer in time: the kept language, nothing saved.
    std::filesystem::remove(dir / "settings.json");
    auto late = ScriptedResponse::json(200, R"({"transcriptionLanguages":["fr"]})");
    late.delay = std::chrono::seconds(3);
    service.on("GET", "/v1/me/preferences", late);
    test::LogCapture log;
    // The late answer names "fr", but the record gets "de-DE" from the settings of the first
    // start.
    started = go(std::nullopt);
    ASSERT_TRUE(started);
    EXPECT_TRUE(log.contains("the account's languages did not answer in time"));
    const auto record = core::meeting::read_record(folder(), started->id);
    EXPECT_EQ(record->language, "de-DE");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
    // No click language: none of the start-click keys.
    EXPECT_FALSE(record->start_click_language || record->start_click_at_ms || record->start_click_clock_ahead_ms);
    // Without a click language the note is opened without the clicked mark.
    EXPECT_EQ(take_note.back(), started->id);
}

TEST_F(MeetingStartTest, ASignOutDuringTheStartRemovesItsFiles) {
    sign_in_directly();
    // The start calls this hook after it has found the person signed in, which makes it a way to
    // sign out halfway through.
    starter.utc_offset = [this] {
        (void)state->session->end_locally();
        return 0;
    };
    EXPECT_EQ(go().error().kind(), Kind::NotSignedIn);
    EXPECT_FALSE(state->meeting.copy());
    // The record and audio files already made must be gone again, because their owner is no longer
    // signed in.
    EXPECT_EQ(files(), 0u);
    // This late way out must also hand the flag back, or no further meeting could start.
    EXPECT_FALSE(state->meeting_starts.starting.load());
}

TEST_F(MeetingStartTest, TheSourcesDecideWhatTheMeetingRecords) {
    sign_in_directly();
    // The microphone only, by the person's choice: no system sound and nothing said about it.
    {
        // The block gives the settings lock back before go() runs.
        std::lock_guard lk(state->settings->lock);
        state->settings->record.meetingMicOnly = true;
    }
    ASSERT_TRUE(go());
    EXPECT_FALSE(state->meeting.copy()->system_sound);
    // A missing system sound is worth a notice only when the person wanted it.
    EXPECT_FALSE(shown.saw("notice meeting.soundMissing"));
    end();
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.meetingMicOnly = false;
    }
    // No playback device: the microphone alone, with the notice.
    host->remove_device(speakers);
    ASSERT_TRUE(go());
    EXPECT_FALSE(state->meeting.copy()->system_sound);
    EXPECT_TRUE(shown.saw("notice meeting.soundMissing"));
    EXPECT_TRUE(shown.saw("notify meeting.soundMissing"));
    end();
    // No microphone: no meeting.
    host->remove_device(mic);
    auto r = go();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().key(), "meeting.noMicrophone");
}

}  // namespace
}  // namespace velto::app::meeting
