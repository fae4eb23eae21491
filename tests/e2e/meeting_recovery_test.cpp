// Recovery in the real velto: Ann records from the tray and velto is killed while it writes. The
// next start repairs what reached the disk into her recording, whole records and all, and a third
// start finds nothing left to repair.
#include <gtest/gtest.h>

#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/meeting_run.h"

namespace velto::test {
namespace {

using nlohmann::json;

using MeetingRecoveryTest = MeetingRun;

TEST_F(MeetingRecoveryTest, AMeetingCutOffByAKillIsRecoveredWholeAtTheNextStartAndOnlyOnce) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(3);
    ASSERT_FALSE(id.empty()) << log();
    kill_velto();
    const auto partial = scan(id + ".partial.velto-audio");
    ASSERT_GE(partial.records, 3u);
    const std::uint64_t p = partial.plain_bytes;

    start();
    if (HasFatalFailure()) return;
    const std::string line = "recovered meeting " + id + " (" + std::to_string(p / 32000) + " s)";
    ASSERT_TRUE(eventually([&] { return log_has(line); })) << log();
    const auto saved = scan(id + ".velto-audio");
    EXPECT_TRUE(saved.closed_cleanly());
    EXPECT_EQ(saved.plain_bytes, p);  // nothing of a whole record lost
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    EXPECT_TRUE(ending(".recording.lock").empty());
    EXPECT_EQ(core::meeting::read_record(folder(), id)->duration_ms, p * 1000 / 32000);
    EXPECT_EQ(command(*shell, "status")["meetingsOnThisPcIds"], json::array({id}));
    quit(*shell, *velto);

    // A third start has nothing to repair.
    start();
    if (HasFatalFailure()) return;
    // The service here takes no recordings: each try fails and the recording waits. A pass Ann asks
    // for begins with the repairs too, and its answer comes when it is over.
    const auto tries = count_in_log("meeting " + id + ": upload failed");
    command(*shell, "retry_uploads");
    ASSERT_TRUE(eventually([&] { return count_in_log("meeting " + id + ": upload failed") > tries; })) << log();
    quit(*shell, *velto);
    EXPECT_EQ(count_in_log("recovered meeting " + id), 1u);
    EXPECT_EQ(scan(id + ".velto-audio").plain_bytes, p);
}

TEST_F(MeetingRecoveryTest, AKillRightAfterTheStopLeavesOneWholeRecording) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(3);
    ASSERT_FALSE(id.empty()) << log();
    const std::uint64_t before = scan(id + ".partial.velto-audio").plain_bytes;
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    kill_velto();

    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] {
        return ending(".partial.velto-audio").empty() && ending(".saving").empty() &&
               scan(id + ".velto-audio").closed_cleanly();
    })) << log();
    EXPECT_GE(scan(id + ".velto-audio").plain_bytes, before);
    EXPECT_EQ(command(*shell, "status")["meetingsOnThisPcIds"], json::array({id}));
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test
