// Meetings reach the account from the real velto: Ann ends a meeting from the tray and it goes up at
// once; a long recording goes up in parts and, cut off by a kill, goes on with the same upload
// session at the next start; a meeting cut off while it records is recovered and goes up.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/meeting/pending_meeting.h"
#include "core/meeting/resume_point.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "tests/support/meeting_run.h"
#include "tests/support/upload_road.h"

namespace velto::test::meeting_upload_test {
namespace {

namespace fs = std::filesystem;
namespace sa = core::sealed_audio;
using nlohmann::json;
using namespace std::chrono_literals;

class MeetingUploadTest : public MeetingRun {
protected:
    // The end of the sign-in opens the web application: the service stands at its address, so
    // velto finds it answering and never waits offline for it.
    MeetingUploadTest() : MeetingRun(R"(["de-DE"])") { home.env["VELTO_WEB_URL"] = service.base_url(); }

    // A recording of Ann with that much plain audio, sealed before the start as velto seals it on
    // this desktop.
    void seal_for_ann(const std::string& id, std::size_t plain_bytes) {
        platform::KeyFileSealer sealer(home.root() / "config" / "velto" / "sealer.key");
        std::string plain(plain_bytes, '\0');
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * 13) % 251);
        fs::create_directories(folder());
        auto file = sa::File::open(folder() / (id + ".velto-audio"), sa::File::Mode::CreateTruncate);
        ASSERT_TRUE(file.has_value());
        auto written = sa::write_file(std::move(*file), sealer, sa::meeting_audio_tag(kAnn), plain);
        ASSERT_TRUE(written.has_value());
        ASSERT_TRUE(written->sync().has_value());
        core::meeting::PendingMeeting m;
        m.title = "Quarterly";
        m.client_recording_id = id;
        m.owner_sub = kAnn;
        m.language = "de-DE";
        m.duration_ms = plain_bytes / 32;
        ASSERT_TRUE(core::meeting::write_record(m, folder()).has_value());
    }

    UploadRoad road{service};
};

TEST_F(MeetingUploadTest, AStoppedMeetingGoesUpRightAfterItsStopInOnePiece) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(2);
    ASSERT_FALSE(id.empty()) << log();
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); }, 30s)) << log();
    const auto up = road.for_client(id);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(up->completed);
    EXPECT_EQ(up->sessions, 1);
    EXPECT_TRUE(up->parts_received.empty());  // one PUT, no parts
    EXPECT_EQ(road.stored_puts(), 1u);
    const auto body = json::parse(up->create_body);
    EXPECT_EQ(body["clientRecordingId"], id);
    EXPECT_TRUE(body.contains("recordedAt"));
    EXPECT_FALSE(body.contains("title"));  // the title made at the start is not sent
    EXPECT_EQ(up->language, std::optional<std::string>("de-DE"));
    EXPECT_TRUE(ending(".velto-audio").empty());
    EXPECT_TRUE(ending(".json").empty());
    EXPECT_TRUE(ending(".resume").empty());
    const auto status = command(*shell, "status");
    EXPECT_EQ(status["pendingMeetings"], 0);
    EXPECT_EQ(status["lastUpload"]["note"], up->id);
    quit(*shell, *velto);
}

TEST_F(MeetingUploadTest, ALongRecordingCutOffByAKillGoesOnWithTheSameSessionAfterARestart) {
    // 34 MB of plain audio, sealed for Ann before the start.
    const std::string id = "windows-1700000000000";
    seal_for_ann(id, 34'000'000);
    if (HasFatalFailure()) return;
    // The storage takes part 1; part 2 hangs until velto is killed.
    road.slow_parts_after(1, 60s);
    start();
    if (HasFatalFailure()) return;
    // A run against a test service keeps no session: the pass at the start found nobody signed in.
    // Ann asks for one; its answer would come when the upload ends, which the kill cuts off.
    std::thread asking([client = shell.get()] { (void)client->invoke("home", "retry_uploads", json::object()); });
    ASSERT_TRUE(eventually(
        [&] {
            const auto up = road.for_client(id);
            return up && up->parts_received.size() == 1 && fs::exists(folder() / (id + ".resume"));
        },
        60s))
        << log();
    const auto kept = core::meeting::load_resume_point(folder(), id);
    ASSERT_TRUE(kept.has_value());
    const auto first = road.for_client(id);
    EXPECT_EQ(kept->recordingId, first->id);
    EXPECT_EQ(kept->sessionId, "s-" + first->id);
    EXPECT_EQ(kept->byteSize, 34'000'044u);
    EXPECT_EQ(kept->checksum.size(), 64u);
    ASSERT_TRUE(velto->kill_now());
    EXPECT_EQ(velto->wait(), 128 + 9);
    asking.join();
    shell.reset();
    velto.reset();

    road.slow_parts_after(0, 0s);
    start();
    if (HasFatalFailure()) return;
    command(*shell, "retry_uploads");
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as " + first->id); }, 60s)) << log();
    const auto up = road.for_client(id);
    EXPECT_EQ(up->sessions, 1);  // the same session went on
    EXPECT_EQ(up->parts_received, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(up->completed);
    EXPECT_FALSE(fs::exists(folder() / (id + ".resume")));
    EXPECT_FALSE(fs::exists(folder() / (id + ".velto-audio")));
    quit(*shell, *velto);
}

TEST_F(MeetingUploadTest, AMeetingKilledWhileItRecordsIsRecoveredAndGoesUp) {
    start();
    if (HasFatalFailure()) return;
    const auto began = std::chrono::steady_clock::now();
    const auto id = record(3);
    ASSERT_FALSE(id.empty()) << log();
    const auto recorded = std::chrono::steady_clock::now() - began;
    kill_velto();
    const std::uint64_t kept = scan(id + ".partial.velto-audio").plain_bytes;
    // What reached the disk covers all but the last few seconds (and the start's own time).
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(recorded).count();
    EXPECT_GE(static_cast<std::int64_t>(kept / 32), ms - 6'000);

    start();
    if (HasFatalFailure()) return;
    command(*shell, "retry_uploads");
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); }, 60s)) << log();
    EXPECT_TRUE(log_has("recovered meeting " + id));
    EXPECT_EQ(road.for_client(id)->byte_size, kept + 44);
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    EXPECT_TRUE(ending(".velto-audio").empty());
    quit(*shell, *velto);
}

// Ann quits while a meeting records; the next start finds nobody signed in (a run against a test
// service keeps no session), and her sign-in sends what waits at once, as a start does, without a
// Try again and without the five-minute pass.
TEST_F(MeetingUploadTest, AMeetingKeptAtAQuitGoesUpAsSoonAsAnnSignsInAgain) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(2);
    ASSERT_FALSE(id.empty()) << log();
    quit(*shell, *velto);
    ASSERT_TRUE(log_has("meeting " + id + " kept for upload as " + id + ".velto-audio")) << log();
    shell.reset();
    velto.reset();

    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); }, 30s)) << log();
    const auto up = road.for_client(id);
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(up->completed);
    EXPECT_TRUE(ending(".velto-audio").empty());
    EXPECT_TRUE(eventually([&] { return command(*shell, "status")["pendingMeetings"] == 0; }));
    quit(*shell, *velto);
}

TEST_F(MeetingUploadTest, OnAMeteredConnectionOnlyTheUploadsAnnAsksForGo) {
    const std::string id = "windows-1700000000001";
    seal_for_ann(id, 64'000);
    if (HasFatalFailure()) return;
    // Metered from before the sign-in, whose background upload of what waits then waits too.
    velto = std::make_unique<ChildProcess>(program, std::vector<std::string>{}, home.env);
    shell = std::make_unique<DevShellClient>(*velto);
    ASSERT_EQ(shell->control("POST", "/shell/desktop/network", json{{"metered", true}}.dump()).status, 200);
    ready(*shell, program);
    if (HasFatalFailure()) return;
    // The sign-out question first sends what waits, in the background.
    command(*shell, "sign_out");
    ASSERT_TRUE(eventually([&] {
        return log_has("pending meetings: the connection is metered; the background upload waits");
    })) << log();
    EXPECT_FALSE(road.for_client(id).has_value());
    const auto status = command(*shell, "status");
    EXPECT_EQ(status["pendingMeetings"], 1);
    ASSERT_TRUE(status["uploadProblem"].is_string());
    EXPECT_NE(status["uploadProblem"].get<std::string>().find("metered"), std::string::npos);
    command(*shell, "sign_out", json{{"cancel", true}});

    // Try again goes now.
    command(*shell, "retry_uploads");
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); })) << log();
    EXPECT_TRUE(road.for_client(id)->completed);
    quit(*shell, *velto);
}

TEST_F(MeetingUploadTest, WithNoConnectionAStoppedMeetingStaysOnThisPcUntilTheConnectionIsBack) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(2);
    ASSERT_FALSE(id.empty()) << log();
    // The note the start makes in the account is on its way at the start; on a busy machine it can
    // still be, and a request already sent reaches the service whatever the network says next.
    ASSERT_TRUE(eventually([&] { return !service.requests_to("POST", "/v1/recordings").empty(); }, 30s)) << log();
    ASSERT_EQ(shell->control("POST", "/shell/desktop/network", json{{"name", nullptr}}.dump()).status, 200);
    const auto reached = service.requests().size();
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + ": upload failed: "); }, 30s)) << log();
    // Nothing of it, nor of anything else velto did meanwhile, reached the service.
    EXPECT_EQ(service.requests().size(), reached);
    EXPECT_EQ(road.for_client(id).value_or(UploadRoad::Recording{}).bytes_stored, 0u);
    EXPECT_EQ(ending(".velto-audio"), std::vector<std::string>{id});
    // The Meetings card says why it waits, and velto is offline.
    const auto waiting = [&] {
        const auto status = command(*shell, "status");
        return status["offline"] == true && status["uploadProblem"].is_string() &&
               status["uploadProblem"].get<std::string>().find("no internet connection") != std::string::npos;
    };
    ASSERT_TRUE(eventually(waiting)) << command(*shell, "status").dump() << log();

    // The connection comes back: the card no longer says there is none, before anything is sent.
    ASSERT_EQ(shell->control("POST", "/shell/desktop/network", json{{"name", "Home"}}.dump()).status, 200);
    ASSERT_TRUE(eventually([&] {
        const auto status = command(*shell, "status");
        return status["offline"] == false && status["uploadProblem"].is_null() && status["pendingMeetings"] == 1;
    })) << command(*shell, "status").dump()
        << log();
    command(*shell, "retry_uploads");
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + " uploaded as "); }, 30s)) << log();
    EXPECT_TRUE(road.for_client(id)->completed);
    // Its note is named from its start time as a meeting that went up at once is: the title made
    // at the start goes as its mark.
    const auto created = json::parse(road.for_client(id)->create_body);
    EXPECT_EQ(created.value("titleGenerated", false), true) << created.dump();
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::meeting_upload_test
