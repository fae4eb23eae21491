// The offer to take notes in the real velto: Ann is signed in when Zoom takes the simulated
// microphone; one notice offers a recording for that call, even when Zoom lets go of the microphone
// for a moment and takes it again. Its button's link, handed over by a second start as Windows
// would, starts the meeting; the same link again, or one with another token, only opens velto. With
// the offers switched off a new call gets no notice.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/support/meeting_run.h"

namespace velto::test::call_offer_e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const json kZoomOnly = {{"users", json::array({{{"name", "C:#Program Files#Zoom#zoom.exe"}}})}};

class CallOfferE2e : public MeetingRun {
protected:
    CallOfferE2e() {
        service.on("GET", "/v1/me/recording-notice",
                   ScriptedResponse::json(200, R"({"acknowledgementRequired":false})"));
        service.on("POST", "/v1/me/recording-notice/start", ScriptedResponse::json(200, "{}"));
        service.on("POST", "/v1/recordings", ScriptedResponse::json(503, R"({"error":"unavailable"})"));
    }
    void on_microphone(const json& users) {
        const auto reply = shell->control("POST", "/shell/desktop/microphone-users", users.dump());
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
    }
    // The notices that carry an offer's link, oldest first.
    std::vector<std::string> offers() {
        std::vector<std::string> out;
        const auto opened = shell->control("GET", "/shell/opened");
        for (const auto& t : opened.body["toasts"])
            if (t.value("xml", "").find("offer-meeting") != std::string::npos) out.push_back(t["xml"]);
        return out;
    }
    json status() { return command(*shell, "status"); }
    // The notification area's balloons with this text.
    std::size_t balloons(const std::string& body) {
        std::size_t n = 0;
        const auto opened = shell->control("GET", "/shell/opened");
        for (const auto& b : opened.body["notifications"]) n += b.value("body", "") == body ? 1 : 0;
        return n;
    }
};

TEST_F(CallOfferE2e, OneOfferPerCallWhoseLinkStartsTheMeetingOnce) {
    start();
    if (HasFatalFailure()) return;

    // The watch has seen Ann; Zoom takes the microphone: within two passes (5 s apart) one offer.
    ASSERT_TRUE(eventually([&] { return log_has("call offers: a person signed in"); }, 10s)) << log();
    on_microphone(kZoomOnly);
    ASSERT_TRUE(eventually([&] { return offers().size() == 1; }, 25s)) << log();
    const auto xml = offers().front();
    EXPECT_NE(xml.find("Zoom is using the microphone. Take notes with velto?"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Start recording"), std::string::npos) << xml;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(xml, m, std::regex("launch=\"(com\\.velto\\.dictation://offer-meeting/[0-9a-f]{32})\"")))
        << xml;
    const std::string link = m[1];
    EXPECT_TRUE(log_has("call app on the microphone: Zoom; offering meeting notes"));
    EXPECT_EQ(status()["callAutoStartAvailable"], false) << "a call never starts a recording by itself";

    // Zoom lets go for a pass and takes the microphone again (a new use): the same call.
    on_microphone(json{{"users", json::array()}});
    std::this_thread::sleep_for(6s);
    on_microphone(kZoomOnly);
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(offers().size(), 1u) << log();

    // Another token opens velto and starts nothing.
    std::string other = link;
    other.back() = other.back() == '0' ? '1' : '0';
    EXPECT_EQ(run_to_end(velto_binary(), {other}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return count_in_log("call offer link that is not this offer's") == 1; })) << log();
    EXPECT_EQ(status()["meetingRecording"], false);

    // The button's link starts the meeting, and the start's terminal says what velto does with it.
    {
        ChildProcess second(velto_binary(), {link}, home.env);
        EXPECT_EQ(second.read_line().value_or("").rfind("velto is already running", 0), 0u);
        EXPECT_EQ(second.read_line().value_or(""),
                  "velto was handed the call offer's link: it starts recording the call if the offer is still open, "
                  "and opens its window if not");
        EXPECT_EQ(second.wait(), 0);
    }
    ASSERT_TRUE(eventually([&] { return status()["meetingRecording"] == true; }, 30s)) << log();
    // Once only.
    EXPECT_EQ(run_to_end(velto_binary(), {link}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return count_in_log("call offer link that is not this offer's") == 2; })) << log();

    // After the meeting, with the offers off, a new call gets no notice.
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    ASSERT_TRUE(eventually([&] { return status()["meetingRecording"] == false; }, 30s)) << log();
    json page = command(*shell, "get_settings");
    page["offerMeetingNotes"] = false;
    EXPECT_TRUE(command(*shell, "set_settings", {{"settings", page}}).is_null());
    on_microphone(json{{"users", json::array({{{"name", "MSTeams_8wekyb3d8bbwe"}}})}});
    std::this_thread::sleep_for(16s);
    EXPECT_EQ(offers().size(), 1u) << log();
}

// The PC's notifications switched off: the offer comes in the notification area's balloon, without
// its button. A meeting the PC cannot be kept awake for records, and Ann is told so once.
TEST_F(CallOfferE2e, RefusedNoticesGoToTheBalloonAndAMeetingThatCannotKeepThePCAwakeSaysSoOnce) {
    start();
    if (HasFatalFailure()) return;
    ASSERT_EQ(shell->control("POST", "/shell/desktop/notifications", R"({"refused":"switched off"})").status, 200);
    ASSERT_EQ(shell->control("POST", "/shell/desktop/keep-awake", R"({"refused":true})").status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("call offers: a person signed in"); }, 10s)) << log();
    on_microphone(kZoomOnly);
    ASSERT_TRUE(eventually([&] { return balloons("Zoom is using the microphone. Take notes with velto?") == 1; }, 25s))
        << log();
    EXPECT_TRUE(log_has("call offer not shown: switched off")) << log();
    EXPECT_TRUE(offers().empty());

    const std::string asleep =
        "Windows won't let velto keep this PC awake while it records. Keep the PC from going "
        "to sleep until the meeting ends.";
    ASSERT_EQ(shell->click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] { return status()["meetingRecording"] == true; }, 30s)) << log();
    ASSERT_TRUE(eventually([&] { return balloons(asleep) == 1; })) << log();
    EXPECT_TRUE(log_has("power request not set: the simulated PC refuses it")) << log();
    ASSERT_EQ(shell->control("POST", "/shell/tray/menu/meeting-stop").status, 200);
    ASSERT_TRUE(eventually([&] { return status()["meetingRecording"] == false; }, 30s)) << log();
    EXPECT_EQ(balloons(asleep), 1u);
}

}  // namespace
}  // namespace velto::test::call_offer_e2e
