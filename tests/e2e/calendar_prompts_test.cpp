// The calendar of the real velto as Ann meets it: her coming-up meetings appear in the tray under
// "Coming up" (one under way, one a few minutes ahead, labelled in her account's zone) and one picked
// opens that meeting in her web application; Win+Alt+M starts a meeting from any application and stops and saves it
// again; with Win+Alt+M held by another program, Ctrl+Alt+Shift+M stays in place, the status says the chosen one is
// taken, and it works.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/service/helpers.h"
#include "tests/support/meeting_run.h"

namespace velto::test::calendar_prompts_e2e {
namespace {

using nlohmann::json;

constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91, kLeftShift = 160, kLeftAlt = 164, kM = 77;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::string stamp(std::int64_t ms) {
    return core::service::format_timestamp_ms(static_cast<std::uint64_t>(ms)).value();
}

class CalendarPromptsE2e : public MeetingRun {
protected:
    CalendarPromptsE2e() {
        // Her account keeps its times in UTC, so the labels do not depend on this machine's zone.
        service.on("GET", "/v1/me/preferences",
                   ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"],"timeZone":"UTC"})"));
        service.on("GET", "/v1/me/meeting-nudges", ScriptedResponse::json(200, R"({"enabled":true,"nudges":[]})"));
        service.on("GET", "/v1/recordings", ScriptedResponse::json(200, R"({"items":[]})"));
        service.on("POST", "/v1/recordings", ScriptedResponse::json(503, R"({"error":"unavailable"})"));
        service.on("POST", "/v1/auth/web-session/app-codes", ScriptedResponse::json(200, R"({"code":"code-7"})"));
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
    }
    json tray() { return shell->control("GET", "/shell/tray").body; }
    void press(const std::vector<std::uint16_t>& keys) {
        for (auto vk : keys) key(*shell, vk, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*shell, *it, false);
    }
    bool recording() { return command(*shell, "status").value("meetingRecording", false); }

    FakeHttpService web;
};

TEST_F(CalendarPromptsE2e, ComingUpMeetingsShowInTheTrayLabelledInHerZone) {
    const auto now = now_ms();
    const auto soon = now + 3 * 60'000;
    const json events = {
        {{"id", "tomorrow-ish"}, {"startsAt", stamp(now + 25 * 3'600'000)}, {"title", "Too far"}},
        {{"id", "review 1"}, {"startsAt", stamp(soon)}, {"title", "Design review"}},
        {{"id", "standup"}, {"startsAt", stamp(now - 5 * 60'000)}, {"title", "Standup"}, {"declined", false}},
        {{"id", "skip"}, {"startsAt", stamp(soon)}, {"title", "Declined"}, {"declined", true}},
    };
    service.on("GET", "/v1/me/calendar/events",
               ScriptedResponse::json(200, json{{"connected", true}, {"events", events}}.dump()));
    start();
    if (HasFatalFailure()) return;

    const auto of_day = soon % 86'400'000;
    const auto time = fmt::format("{:02}:{:02}", of_day / 3'600'000, of_day / 60'000 % 60);
    const bool next_day = soon / 86'400'000 != now / 86'400'000;
    const std::string soon_label = (next_day ? "Tomorrow " : "") + time + " \u00b7 Design review";
    json menu;
    ASSERT_TRUE(eventually(
        [&] {
            menu = tray()["menu"];
            for (std::size_t i = 0; i + 2 < menu.size(); ++i)
                if (menu[i].value("id", "") == "coming-up")
                    return menu[i + 1].value("label", "") == "Now \u00b7 Standup" &&
                           menu[i + 2].value("label", "") == soon_label;
            return false;
        },
        std::chrono::seconds(30)))
        << menu.dump() << log();
    const auto at = std::ranges::find_if(menu, [](const json& e) { return e.value("id", "") == "coming-up"; });
    EXPECT_EQ((*at)["label"], "Coming up");
    EXPECT_FALSE((*at)["enabled"].get<bool>());
    const std::string review_id = (*(at + 2))["id"];
    const auto colons = [](std::string text) {
        for (auto c = text.find(':'); c != std::string::npos; c = text.find(':', c)) text.replace(c, 1, "%3A");
        return text;
    };
    EXPECT_EQ(review_id, "upcoming:/meetings/review%201?at=" + colons(stamp(soon)));
    EXPECT_EQ((*(at + 3))["kind"], "separator") << "the declined and the far one are left out";

    // The window asked for: from now - 30 min to now + 24 h, as her calendar is fetched.
    const auto asked = service.requests_to("GET", "/v1/me/calendar/events").at(0);
    EXPECT_EQ(asked.query.at("complete"), "true");
    EXPECT_EQ(asked.query.at("view"), "coming_up");

    // Picked from the dev shell's page (its id's own "%" and "?" escaped), the item opens her web
    // application at that meeting: the hand-over code is asked for with it, escapes kept.
    std::string posted;
    for (const char c : review_id) posted += c == '%' ? "%25" : c == '?' ? "%3F" : std::string(1, c);
    EXPECT_EQ(shell->control("POST", "/shell/tray/menu/" + posted).status, 200);
    const auto meeting_asked = [&] {
        for (const auto& r : service.requests_to("POST", "/v1/auth/web-session/app-codes"))
            if (json::parse(r.body).value("returnTo", "") == web.base_url() + review_id.substr(9)) return true;
        return false;
    };
    EXPECT_TRUE(eventually(meeting_asked, std::chrono::seconds(20))) << log();
    arrives(*shell, "velto", web.base_url() + "/sign-in/app-handover?code=code-7");
    quit(*shell, *velto);
}

TEST_F(CalendarPromptsE2e, WinAltMStartsAMeetingAndStopsAndSavesIt) {
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return log_has("meeting shortcut Win+Alt+M in place"); })) << log();
    EXPECT_NE(tray()["menu"].dump().find("Win+Alt+M"), std::string::npos);
    press({kLeftWin, kLeftAlt, kM});
    ASSERT_TRUE(eventually([&] { return recording(); }, std::chrono::seconds(20))) << log();
    ASSERT_TRUE(eventually([&] { return partial_bytes() > 0; }, std::chrono::seconds(20))) << log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    press({kLeftWin, kLeftAlt, kM});
    ASSERT_TRUE(eventually([&] { return !recording(); }, std::chrono::seconds(20))) << log();
    EXPECT_TRUE(
        eventually([&] { return !partial_file() && ending(".velto-audio").size() == 1; }, std::chrono::seconds(20)))
        << log();
    quit(*shell, *velto);
}

TEST_F(CalendarPromptsE2e, WithWinAltMTakenCtrlAltShiftMStaysAndWorks) {
    settings(json{
        {"speechMode", "server"}, {"language", "en"}, {"meetingMicOnly", true}, {"meetingKeys", "Ctrl+Alt+Shift+M"}});
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return log_has("meeting shortcut Ctrl+Alt+Shift+M in place"); })) << log();
    // Another program takes Win+Alt+M; then Ann chooses it.
    const json win_alt_m = {{"modifiers", 0x8 | 0x1 | 0x4000}, {"vk", kM}, {"held", true}};
    ASSERT_EQ(shell->control("POST", "/shell/desktop/hot-key", win_alt_m.dump()).status, 200);
    EXPECT_EQ(shell->control("POST", "/shell/desktop/hot-key", R"({"modifiers":1})").status, 400);
    json page = command(*shell, "get_settings");
    page["meetingKeys"] = "Win+Alt+M";
    EXPECT_TRUE(command(*shell, "set_settings", {{"settings", page}}).is_null());
    const auto status = command(*shell, "status");
    EXPECT_EQ(status["meetingKeyTaken"], true);
    EXPECT_EQ(command(*shell, "get_settings")["meetingKeys"], "Win+Alt+M") << "the setting stays";
    EXPECT_TRUE(log_has("meeting shortcut Ctrl+Alt+Shift+M back in place")) << log();

    press({kLeftWin, kLeftAlt, kM});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(recording()) << "the other program has Win+Alt+M";
    press({kLeftCtrl, kLeftAlt, kLeftShift, kM});
    ASSERT_TRUE(eventually([&] { return recording(); }, std::chrono::seconds(20))) << log();
    press({kLeftCtrl, kLeftAlt, kLeftShift, kM});
    ASSERT_TRUE(eventually([&] { return !recording(); }, std::chrono::seconds(20))) << log();

    // Once the other program lets go, saving the settings again takes Win+Alt+M.
    json let_go = win_alt_m;
    let_go["held"] = false;
    ASSERT_EQ(shell->control("POST", "/shell/desktop/hot-key", let_go.dump()).status, 200);
    EXPECT_TRUE(command(*shell, "set_settings", {{"settings", page}}).is_null());
    EXPECT_EQ(command(*shell, "status")["meetingKeyTaken"], false);
    EXPECT_TRUE(log_has("meeting shortcut Win+Alt+M in place")) << log();
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::calendar_prompts_e2e
