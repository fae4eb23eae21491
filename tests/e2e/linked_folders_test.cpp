// Folders of velto's that the person placed elsewhere through a link, in the real velto: what velto
// writes through the link it finds again after a kill, sends or tries again, and removes when it is
// done with it, while the person's own files there and the link itself stay. A meeting cut off in a
// linked pending folder (or a linked folder of Ann's in it) is recovered and goes up; failed
// dictations kept in a linked folder of Ann's are listed after a kill, tried again, and taken by the
// sign-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/meeting/pending_meeting.h"
#include "tests/support/meeting_run.h"
#include "tests/support/upload_road.h"

namespace velto::test::linked_folders_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A folder of the person's, with a file of their own in it, and a link to it at `at`.
fs::path place_elsewhere(const fs::path& place, const fs::path& at) {
    fs::create_directories(place);
    write_text(place / "thesis.docx", "the person's own thesis");
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(place, at);
    return place;
}

// Which folder of the meetings is the link: the pending folder, or Ann's folder in it.
class LinkedMeetingsTest : public MeetingRun, public ::testing::WithParamInterface<bool> {
protected:
    LinkedMeetingsTest() : MeetingRun(R"(["de-DE"])") { home.env["VELTO_WEB_URL"] = service.base_url(); }

    fs::path linked_at() const { return GetParam() ? data() / core::meeting::kMeetingsFolder : folder(); }

    UploadRoad road{service};
    fs::path place = dir / "other-disk" / "meetings";
};

TEST_P(LinkedMeetingsTest, AMeetingCutOffInALinkedFolderIsRecoveredAndGoesUp) {
    place_elsewhere(place, linked_at());
    start();
    if (HasFatalFailure()) return;
    const auto id = record(3);
    ASSERT_FALSE(id.empty()) << log();
    kill_velto();
    const std::uint64_t kept = scan(id + ".partial.velto-audio").plain_bytes;
    ASSERT_GT(kept, 0u) << "the meeting was not written through the link";

    start();
    if (HasFatalFailure()) return;
    // velto finds the meeting that waits and sends it: the sign-in's upload pass does, or Try again
    // once it counts it as waiting (whichever comes first; the pass starts with the sign-in).
    bool tried = false;
    ASSERT_TRUE(eventually(
        [&] {
            if (log_has("meeting " + id + " uploaded as ")) return true;
            if (!tried && command(*shell, "status")["pendingMeetings"] == 1) {
                command(*shell, "retry_uploads");
                tried = true;
            }
            return false;
        },
        60s))
        << log();
    EXPECT_TRUE(log_has("recovered meeting " + id)) << log();
    ASSERT_TRUE(road.for_client(id).has_value());
    EXPECT_EQ(road.for_client(id)->byte_size, kept + 44);
    EXPECT_TRUE(eventually([&] { return ending(".velto-audio").empty(); })) << log();
    EXPECT_EQ(command(*shell, "status")["pendingMeetings"], 0);
    quit(*shell, *velto);

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked_at())));
    EXPECT_EQ(read_text(place / "thesis.docx"), "the person's own thesis");
    EXPECT_FALSE(log_has("not walked")) << log();
}

INSTANTIATE_TEST_SUITE_P(PendingFolderOrAnnsFolder, LinkedMeetingsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& which) {
                             return which.param ? "ThePendingFolder" : "AnnsFolderInIt";
                         });

class LinkedHeldTakesTest : public SignedInRun {
protected:
    LinkedHeldTakesTest() : SignedInRun("") {
        service.on("POST", "/v1/openai/transcribe-ad-hoc", [this](const RecordedRequest&) {
            if (failing.load()) return ScriptedResponse::json(500, R"({"error":"busy"})");
            return ScriptedResponse::json(200, json{{"text", "We meet on Wednesday."}}.dump());
        });
        settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    }

    // The sealed takes in the person's folder the link leads to.
    std::size_t takes_there() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(place)) n += e.path().extension() == ".velto-retry";
        return n;
    }

    std::atomic<bool> failing{true};
    fs::path place = dir / "other-disk" / "held";
};

TEST_F(LinkedHeldTakesTest, FailedTakesInALinkedFolderAreListedAfterAKillTriedAgainAndTakenByTheSignOut) {
    const fs::path at = data() / "dictations-held" / (std::string("user-") + kAnn);
    place_elsewhere(place, at);
    std::vector<std::string> ids;
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        if (HasFatalFailure()) return;
        for (std::size_t n = 1; n <= 2; ++n) {
            dictate(shell, "let's meet on wednesday");
            ASSERT_TRUE(eventually([&] { return failed_ids(shell).size() == n; })) << log();
        }
        ids = failed_ids(shell);
        EXPECT_EQ(takes_there(), 2u);
        ASSERT_TRUE(velto.kill_now());
    }
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    ASSERT_EQ(failed_ids(shell), ids);

    failing = false;
    EXPECT_EQ(command(shell, "retry_dictation", json{{"id", ids[0]}}), nullptr);
    EXPECT_TRUE(eventually([&] { return log_has("indicator: notice dictation.retried"); })) << log();
    EXPECT_EQ(command(shell, "history").size(), 1u);
    EXPECT_EQ(failed_ids(shell), std::vector<std::string>{ids[1]});
    EXPECT_EQ(takes_there(), 1u);

    // The sign-out asks about the take that is left and takes it, through the link.
    const json question = command(shell, "sign_out");
    EXPECT_EQ(question["failedTake"], true) << question.dump();
    (void)shell.invoke("home", "sign_out", {{"confirm", question}});
    EXPECT_TRUE(eventually([&] { return takes_there() == 0; })) << log();
    quit(shell, velto);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)));
    EXPECT_EQ(read_text(place / "thesis.docx"), "the person's own thesis");
}

}  // namespace
}  // namespace velto::test::linked_folders_test
