#include "app/meeting/stop.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/meeting/saving.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
namespace fs = std::filesystem;

// The finishing operations as a test sees them: what was asked, in order, and a prepare step that
// can answer otherwise or throw.
class SeenOps final : public FinishingOps {
public:
    using FinishingOps::FinishingOps;
    std::vector<std::string> calls;
    std::function<SaveOutcome(state::AppState&, FinishedRecording)> prepare;

    SaveOutcome prepare_upload_audio(state::AppState& state, FinishedRecording finished) override {
        if (prepare) return prepare(state, std::move(finished));
        return FinishingOps::prepare_upload_audio(state, std::move(finished));
    }
    bool finish_recording(state::AppState&, const core::meeting::PendingMeeting& record,
                          const std::variant<fs::path, WavAudio>&, core::meeting::RecordingClaim, PassOrigin,
                          core::meeting::RetryConfirmation*) override {
        calls.push_back("finish " + record.client_recording_id + " claimed " +
                        std::to_string(core::meeting::claimed_recordings().size()));
        return true;
    }
    void upload_pending(state::AppState&, PassOrigin origin, core::meeting::RetryConfirmation*) override {
        calls.push_back(origin == PassOrigin::Background ? "pass background" : "pass after-stop");
    }
};

class StopTest : public test_support::MeetingRig {
protected:
    StopTest() {
        sign_in_directly();
        folder = state->meetings_pending_folder / core::meeting::owner_folder_name(kUserId);
        ops = std::make_shared<SeenOps>(&sealer);
        set_finishing_ops(ops);
        stops_in_flight().store(0);
        lost_on_quit_reported().store(false);
    }
    ~StopTest() override { set_finishing_ops(nullptr); }

    bool running() { return state->meeting.copy() != nullptr; }
    fs::path finished(std::string_view id = "windows-1") const { return folder / (std::string(id) + ".velto-audio"); }
    std::vector<std::string> tracked() const { return ui.starting("track "); }

    std::shared_ptr<SeenOps> ops;
};

TEST_F(StopTest, AStopWithNothingToStopChangesNothing) {
    stop_and_save(starter, std::nullopt);
    run_meeting();
    stop_and_save(starter, std::string("windows-2"));
    EXPECT_TRUE(running());
    EXPECT_TRUE(ui.seen.empty()) << testing::PrintToString(ui.seen);
    EXPECT_EQ(stops_in_flight().load(), 0u);
    // Its recording in hand elsewhere: the meeting goes on recording.
    {
        auto held = core::meeting::claim_recording("windows-1");
        stop_and_save(starter, std::nullopt);
        EXPECT_TRUE(running());
    }
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(StopTest, AStopSavesTheMeetingOnDiskTellsEveryoneAndHandsItToItsUpload) {
    run_meeting(std::string(kUserId), 6s);
    speak(60);
    std::thread a([&] { stop_and_save(starter, std::nullopt); });
    std::thread b([&] { stop_and_save(starter, std::string("windows-1")); });
    a.join();
    b.join();
    EXPECT_FALSE(running());
    EXPECT_EQ(stops_in_flight().load(), 0u);
    // One save: the file closed cleanly beside its record, nothing else left.
    auto scan = core::sealed_audio::scan_path(finished());
    ASSERT_TRUE(scan.has_value());
    EXPECT_TRUE(scan->closed_cleanly());
    EXPECT_EQ(scan->plain_bytes, 192'000u);
    const auto record = core::meeting::read_record(folder, "windows-1");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->duration_ms, 6'000u);
    EXPECT_FALSE(fs::exists(folder / "windows-1.partial.velto-audio"));
    EXPECT_FALSE(fs::exists(folder / "windows-1.recording.lock"));
    EXPECT_EQ(tracked(),
              std::vector<std::string>{R"(track recording_completed {"origin":"mic","duration_seconds":6})"});
    EXPECT_EQ(ui.count("pill working 0"), 1u);
    EXPECT_EQ(ui.count("emit pending-changed"), 1u);
    // The upload had the claim; no follow-up pass without a "-rest".
    EXPECT_EQ(ops->calls, std::vector<std::string>{"finish windows-1 claimed 1"});
    EXPECT_TRUE(core::meeting::claimed_recordings().empty());
}

TEST_F(StopTest, AFailedOrBrokenSaveIsToldAndLetsGoOfTheRecording) {
    struct Case {
        const char* name;
        bool finished_before, throws;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"the writer was finished already", true, false, nullptr},
        {"the save throws", false, true, "meeting: stopping failed: the disk went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.seen.clear();
        ops->calls.clear();
        ops->prepare = nullptr;
        if (c.throws)
            ops->prepare = [](state::AppState&, FinishedRecording) -> SaveOutcome {
                throw std::runtime_error("the disk went away");
            };
        run_meeting(std::string(kUserId), 0ms, /*microphone=*/false);
        if (c.finished_before) state->meeting.copy()->writer->drain(speech::meeting::MeetingWriter::Final::Yes, 0, 0);
        test::LogCapture log;
        stop_and_save(starter, std::nullopt);
        EXPECT_EQ(tracked(),
                  std::vector<std::string>{R"(track recording_failed {"origin":"system","code":"save_failed"})"});
        EXPECT_EQ(ui.count("pill error 0"), 1u);
        EXPECT_EQ(ui.count("emit pending-changed"), 1u);
        EXPECT_TRUE(core::meeting::claimed_recordings().empty());
        EXPECT_TRUE(ops->calls.empty());
        EXPECT_EQ(stops_in_flight().load(), 0u);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
    }
}

TEST_F(StopTest, APausedMeetingReportsOnlyItsRecordedTime) {
    run_meeting(std::string(kUserId), 5s);
    meeting_clock->pause(clock.steady_now());
    pass(10s);
    stop_and_save(starter, std::nullopt);
    EXPECT_EQ(tracked(),
              std::vector<std::string>{R"(track recording_completed {"origin":"mic","duration_seconds":5})"});
}

TEST_F(StopTest, AfterTheSaveSplitPartsAndAHeldRestGetAPassOfTheirOwn) {
    struct Case {
        const char* name;
        SaveOutcome::Kind kind;
        bool rest_held;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"split into parts", SaveOutcome::Kind::Split, false, {"pass after-stop"}},
        {"one recording", SaveOutcome::Kind::Ready, false, {"finish windows-1 claimed 1"}},
        {"one recording with its rest held",
         SaveOutcome::Kind::Ready,
         true,
         {"finish windows-1 claimed 1", "pass background"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ops->calls.clear();
        state->saving.with([&](auto& list) {
            list.clear();
            if (c.rest_held) list.push_back({{.client_recording_id = "windows-1-rest"}, nullptr});
        });
        SaveOutcome outcome{c.kind, {.client_recording_id = "windows-1", .owner_sub = kUserId}, finished()};
        auto claim = core::meeting::claim_recording("windows-1");
        ASSERT_TRUE(claim);
        upload_after_save(starter, std::move(outcome), std::move(*claim));
        EXPECT_EQ(ops->calls, c.calls);
        EXPECT_TRUE(core::meeting::claimed_recordings().empty());
    }
}

TEST_F(StopTest, AResumePointIsWrittenWhenItChangesInAnyField) {
    std::vector<std::string> written;
    ResumePointKeeper keeper;
    keeper.api = state->api.get();
    keeper.client_recording_id = "windows-1";
    keeper.folder = folder;
    keeper.save = [&](const fs::path&, std::string_view, const core::service::ResumePoint& p) {
        written.push_back(p.checksum);
    };
    keep_resume_point(keeper);  // none known yet
    core::service::ResumePoint point{"rec-1", "windows-1", "s-1", 100, std::string(64, 'a')};
    state->api->remember_resume_point(point);
    keep_resume_point(keeper);
    keep_resume_point(keeper);
    point.checksum = std::string(64, 'b');
    state->api->remove_resume_point("rec-1");
    state->api->remember_resume_point(point);
    keep_resume_point(keeper);
    EXPECT_EQ(written, (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
}

TEST_F(StopTest, FinishedFileQuestions) {
    fs::create_directories(folder);
    auto file = core::sealed_audio::File::open(finished(), core::sealed_audio::File::Mode::CreateTruncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(core::sealed_audio::write_file(std::move(*file), sealer, "tag", std::string(1'000, 'x')));
    EXPECT_TRUE(saved_file_exists({dir / "elsewhere", folder}, {}, "windows-1"));
    EXPECT_FALSE(saved_file_exists({dir / "elsewhere"}, {}, "windows-1"));
    EXPECT_TRUE(saved_file_exists({dir / "elsewhere"}, {{.client_recording_id = "windows-1"}}, "windows-1"));
    EXPECT_TRUE(saved_audio_longer_than(999, folder, "windows-1"));
    EXPECT_FALSE(saved_audio_longer_than(1'000, folder, "windows-1"));
    EXPECT_FALSE(saved_audio_longer_than(0, folder, "windows-2"));
}

}  // namespace
}  // namespace velto::app::meeting
