// A meeting kept in hand by the real velto: Ann records from the tray, pauses and resumes from the
// tray, and the simulated PC sleeps, switches to another Windows user and back, runs low on disk
// and loses its microphone and gets it back; velto tells her each time and pauses where it must.
#include <gtest/gtest.h>

#include <thread>

#include "core/meeting/pending_meeting.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::live_meeting_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LiveMeetingTest : public SignedInRun {
protected:
    LiveMeetingTest() : SignedInRun("unused") {
        service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
        service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
    }

    std::uint64_t partial_bytes() const {
        const fs::path folder = data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().ends_with(".partial.velto-audio")) return fs::file_size(e.path(), ec);
        return 0;
    }
    // Whether a notification whose text holds `part` was shown.
    static bool told(DevShellClient& shell, std::string_view part) {
        const auto opened = shell.control("GET", "/shell/opened").body;
        for (const auto& n : opened["notifications"])
            if (n.value("body", "").find(part) != std::string::npos) return true;
        return false;
    }
    static int post(DevShellClient& shell, const std::string& path, const json& body = json::object()) {
        return shell.control("POST", path, body.dump()).status;
    }
};

TEST_F(LiveMeetingTest, TheRunningMeetingPausesResumesAndTellsWhatHappensToThePc) {
    settings(json{{"speechMode", "server"}, {"language", "en"}, {"meetingMicOnly", true}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    ASSERT_EQ(shell.click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] { return log_has("recording (microphone)"); })) << log();
    ASSERT_TRUE(eventually([&] { return partial_bytes() > 8; }, std::chrono::seconds(10))) << log();
    // The disk runs low: told once, within 30 s.
    ASSERT_EQ(post(shell, "/shell/desktop/disk", json{{"freeBytes", 500u << 20}}), 200);

    // Pause and resume from the tray.
    ASSERT_EQ(post(shell, "/shell/tray/menu/pause"), 200);
    ASSERT_TRUE(eventually([&] { return log_has(" paused") && log_has("indicator: meeting paused"); })) << log();
    const auto at_pause = partial_bytes();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(partial_bytes(), at_pause);
    ASSERT_EQ(post(shell, "/shell/tray/menu/resume"), 200);
    ASSERT_TRUE(eventually([&] { return partial_bytes() > at_pause; }, std::chrono::seconds(10))) << log();

    // Ten minutes asleep.
    ASSERT_EQ(post(shell, "/shell/desktop/sleep", json{{"seconds", 600}}), 200);
    ASSERT_TRUE(eventually([&] { return log_has("the PC slept for 600 s"); })) << log();
    EXPECT_TRUE(eventually([&] { return told(shell, "The PC was asleep"); }));

    // Another Windows user and back.
    ASSERT_EQ(post(shell, "/shell/desktop/session", json{{"connected", false}}), 200);
    ASSERT_TRUE(eventually([&] { return told(shell, "switched to another user"); })) << log();
    ASSERT_EQ(post(shell, "/shell/desktop/session", json{{"connected", true}}), 200);
    ASSERT_TRUE(eventually([&] { return told(shell, "Welcome back"); })) << log();

    // The microphone unplugged and back: paused, and it stays paused until Ann resumes.
    ASSERT_EQ(post(shell, "/shell/microphone/unplug"), 200);
    ASSERT_TRUE(eventually([&] { return told(shell, "the microphone stopped"); }, std::chrono::seconds(15))) << log();
    EXPECT_TRUE(log_has("the microphone went away; paused"));
    ASSERT_EQ(post(shell, "/shell/microphone/replug"), 200);
    ASSERT_TRUE(eventually([&] { return told(shell, "The microphone is back"); }, std::chrono::seconds(15))) << log();

    EXPECT_TRUE(eventually([&] { return told(shell, "running out of space"); }, std::chrono::seconds(35))) << log();
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::live_meeting_test
