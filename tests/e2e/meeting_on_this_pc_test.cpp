// A meeting written on this PC, in the test build of velto that transcribes meetings with the tiny
// model it ships: Ann's plan keeps meeting transcription off the service, she ends a meeting from
// the tray, the PC speech engine writes it, its text goes to her account as a note through the
// transcript import, and its audio stays on this PC in "transcribed". Nothing goes up as audio.
#include <gtest/gtest.h>

#include "core/meeting/pending_meeting.h"
#include "tests/support/meeting_run.h"

namespace velto::test::meeting_on_this_pc_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kImport = "/v1/recordings/import-transcript";

class MeetingOnThisPcTest : public MeetingRun {
protected:
    MeetingOnThisPcTest() {
        program = tiny_model_velto_binary();
        service.on("GET", "/v1/me",
                   ScriptedResponse::json(200, json{{"user", {{"id", kAnn}, {"email", "ann@velto.test"}}},
                                                    {"capabilities", {"transcription.planGate"}}}
                                                   .dump()));
        service.on("GET", "/v1/me/plan-usage", ScriptedResponse::json(200, R"({"entitlements":["notes.ai"]})"));
        service.on("POST", kImport, ScriptedResponse::json(201, R"({"recordingId":"note-on-pc"})"));
    }
};

TEST_F(MeetingOnThisPcTest, AMeetingEndedFromTheTrayIsWrittenHereAndItsAudioStays) {
    start();
    if (HasFatalFailure()) return;
    const auto id = record(1);
    ASSERT_FALSE(id.empty()) << log();
    // Ann speaks; the meeting goes on until what she said is on the disk.
    const double seconds = say(*shell, "the notes of this meeting are written on this computer");
    const auto records = 2 + static_cast<std::uint64_t>(seconds / 2) + 1;
    ASSERT_TRUE(eventually([&] { return scan(id + ".partial.velto-audio").records >= records; }, 40s)) << log();
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    const std::string written = "meeting " + id + ": written on this PC, its text is note note-on-pc";
    const std::string silent = "meeting " + id + ": nothing was said in it";
    // The tiny model's pass over the meeting takes a few seconds alone and minutes on a machine whose
    // processors are all taken: the wait is for its line, as long as that may take.
    ASSERT_TRUE(eventually([&] { return log_has(written) || log_has(silent); }, 240s)) << log();

    // The audio stays on this PC, with its record, out of the waiting recordings; nothing went up as
    // audio.
    const fs::path kept = folder() / "transcribed";
    EXPECT_TRUE(eventually([&] {
        return fs::exists(kept / (id + ".velto-audio")) && core::meeting::read_record(kept, id).has_value() &&
               ending(".velto-audio").empty();
    })) << log();
    EXPECT_FALSE(log_has("meeting " + id + " uploaded as")) << log();
    for (const auto& r : service.requests())
        EXPECT_EQ(r.path.find("/upload-session"), std::string::npos) << r.method << " " << r.path;
    EXPECT_EQ(service.requests_to("GET", "/v1/me/plan-usage").size(), 1u);

    // The tiny model heard words: they went to the account as the note's transcript.
    EXPECT_TRUE(log_has(written)) << log();
    const auto imports = service.requests_to("POST", kImport);
    ASSERT_EQ(imports.size(), 1u);
    const auto body = json::parse(imports[0].body);
    EXPECT_EQ(body["source"]["localRecordingId"], id);
    EXPECT_EQ(body["source"]["type"], "windows_local");
    EXPECT_EQ(body["localModel"]["model"], "pc-speech-model-v1");
    EXPECT_FALSE(body["transcript"]["segments"].empty());
    EXPECT_EQ(command(*shell, "status")["lastUpload"]["note"], "note-on-pc");
    EXPECT_EQ(command(*shell, "status")["pendingMeetings"], 0);
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::meeting_on_this_pc_test
