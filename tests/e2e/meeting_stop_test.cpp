// Stopping and saving in the real velto: Ann records from the tray and ends it there; the recording
// is one sealed file beside its record, and the home page counts it as waiting. A meeting still
// recording when she quits is kept for upload all the same.
#include <gtest/gtest.h>

#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/meeting_run.h"

namespace velto::test::meeting_stop_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MeetingStopTest : public MeetingRun {
protected:
    std::uint64_t partial_bytes() const {
        std::error_code ec;
        for (const auto& id : ending(".partial.velto-audio"))
            return fs::file_size(folder() / (id + ".partial.velto-audio"), ec);
        return 0;
    }
    void start_recording() {
        ASSERT_EQ(shell->click_tray("meeting-start"), 200);
        ASSERT_TRUE(eventually([&] { return partial_bytes() > 8; }, std::chrono::seconds(15))) << log();
    }
    // Velto running with Ann signed in, recording from the tray; the id of its recording.
    std::string launch_and_record() {
        start();
        if (HasFatalFailure()) return {};
        start_recording();
        if (HasFatalFailure()) return {};
        return ending(".partial.velto-audio").at(0);
    }
};

TEST_F(MeetingStopTest, EndingFromTheTrayLeavesOneFinishedRecordingAndQuittingKeepsTheOneThatRecords) {
    const auto id = launch_and_record();
    if (HasFatalFailure()) return;
    EXPECT_EQ(command(*shell, "status")["pendingMeetings"], 0);

    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + ": upload failed"); })) << log();
    const auto file = folder() / (id + ".velto-audio");
    const auto scan = core::sealed_audio::scan_path(file);
    ASSERT_TRUE(scan.has_value());
    EXPECT_TRUE(scan->closed_cleanly());
    EXPECT_GT(scan->plain_bytes, 0u);
    const auto record = core::meeting::read_record(folder(), id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->duration_ms, scan->plain_bytes * 1000 / 32000);
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    // The upload lock is let go once the failure is settled, a moment after its line is written.
    EXPECT_TRUE(eventually([&] { return ending(".lock").empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(log_has("indicator: working"));
    const auto status = command(*shell, "status");
    EXPECT_EQ(status["pendingMeetings"], 1);
    EXPECT_EQ(status["meetingsOnThisPcIds"], json::array({id}));

    // A second meeting, still recording at the quit.
    start_recording();
    if (HasFatalFailure()) return;
    const auto second = ending(".partial.velto-audio").at(0);
    quit(*shell, *velto);
    EXPECT_TRUE(log_has("meeting " + second + " kept for upload as " + second + ".velto-audio")) << log();
    const auto kept = core::sealed_audio::scan_path(folder() / (second + ".velto-audio"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->closed_cleanly());
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
}

TEST_F(MeetingStopTest, ANearlyFullDiskStopsTheMeetingAndSavesIt) {
    const auto id = launch_and_record();
    if (HasFatalFailure()) return;
    ASSERT_EQ(shell->control("POST", "/shell/desktop/disk", json{{"freeBytes", 100u << 20}}.dump()).status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("meeting " + id + ": upload failed"); }, std::chrono::seconds(45)))
        << log();
    EXPECT_TRUE(log_has("the disk is nearly full; the meeting is stopped and saved"));
    const auto scan = core::sealed_audio::scan_path(folder() / (id + ".velto-audio"));
    ASSERT_TRUE(scan.has_value());
    EXPECT_TRUE(scan->closed_cleanly());
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::meeting_stop_test
