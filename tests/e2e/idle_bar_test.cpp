// The idle bar in the real velto: Ann signed in, the thin bar shows closed at the bottom centre
// above the taskbar and names the dictation and meeting shortcuts; a dictation puts it aside while the pill shows; its
// recording options come up as a menu in the dev shell, whose "Mic only" writes the setting; a sign-out puts it away.
#include <gtest/gtest.h>

#include "core/meeting/pending_meeting.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::idle_bar_test {
namespace {

using nlohmann::json;
constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91;

class IdleBarTest : public SignedInRun {
protected:
    IdleBarTest() : SignedInRun("the bar steps aside") {}

    json window(DevShellClient& shell, const std::string& label) {
        for (const auto& w : shell.windows())
            if (w["label"] == label) return w;
        return nullptr;
    }
    bool shown(DevShellClient& shell, const std::string& label) {
        const auto w = window(shell, label);
        return !w.is_null() && w["visible"].get<bool>();
    }
    json act(DevShellClient& shell, const std::string& action) {
        const auto r = shell.invoke("idle-bar", "idle_bar", {{"action", action}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["ok"];
    }
};

TEST_F(IdleBarTest, TheBarShowsClosedStepsAsideForThePillAndItsOptionsWriteTheSettings) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}, {"uiLanguage", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return !window(shell, "idle-bar").is_null(); }));
    EXPECT_FALSE(shown(shell, "idle-bar")) << "nobody is signed in yet";
    ready(shell);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(eventually([&] { return shown(shell, "idle-bar"); })) << window(shell, "idle-bar").dump();
    const json bar = window(shell, "idle-bar");
    EXPECT_EQ(bar["place"], (json{{"x", 922}, {"y", 1018}, {"width", 76}, {"height", 18}, {"maximized", false}}));
    EXPECT_TRUE(bar["floating"].get<bool>());
    EXPECT_FALSE(bar["focused"].get<bool>());
    // The meeting shortcut in force is named beside the dictation keys.
    EXPECT_EQ(act(shell, "words"), (json{{"language", "en"},
                                         {"dictateKeys", {"Ctrl", "Win"}},
                                         {"meetingKeys", {"Win", "Alt", "M"}},
                                         {"dictation", false}}));
    EXPECT_EQ(shell.invoke("idle-bar", "idle_bar", {{"action", "OPEN"}}).body["error"], "no such action: OPEN");

    // Open, the pointer leaves: the bar grows, then closes again after 450 ms.
    act(shell, "open");
    EXPECT_EQ(window(shell, "idle-bar")["place"]["width"], 360);
    act(shell, "close");
    EXPECT_TRUE(eventually([&] { return window(shell, "idle-bar")["place"]["width"] == 76; }));

    // A dictation: the pill shows, the bar steps aside, and comes back once the pill is gone.
    const double seconds = say(shell, "the bar steps aside");
    key(shell, kLeftCtrl, true);
    key(shell, kLeftWin, true);
    ASSERT_TRUE(eventually([&] { return shown(shell, "indicator"); }));
    EXPECT_FALSE(shown(shell, "idle-bar"));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
    key(shell, kLeftWin, false);
    key(shell, kLeftCtrl, false);
    ASSERT_TRUE(eventually([&] { return log_has("indicator: done"); })) << log();
    ASSERT_TRUE(eventually([&] { return !shown(shell, "indicator"); }));
    EXPECT_TRUE(eventually([&] { return shown(shell, "idle-bar"); }));

    // The recording options as the dev shell shows the menu; "Mic only" is saved.
    EXPECT_EQ(shell.control("GET", "/shell/menu").status, 404);
    act(shell, "options");
    const auto menu = shell.control("GET", "/shell/menu");
    ASSERT_EQ(menu.status, 200) << menu.body.dump();
    EXPECT_EQ(menu.body["window"], "idle-bar");
    ASSERT_EQ(menu.body["items"].size(), 6u);
    EXPECT_EQ(menu.body["items"][0], (json{{"id", "idle-header"},
                                           {"text", "Record note"},
                                           {"kind", "plain"},
                                           {"enabled", false},
                                           {"checked", false}}));
    EXPECT_EQ(menu.body["items"][2]["text"], "Mic only");
    EXPECT_EQ(shell.control("POST", "/shell/menu/idle-header").status, 409);
    EXPECT_EQ(shell.control("POST", "/shell/menu/nothing-such").status, 404);
    ASSERT_EQ(shell.control("POST", "/shell/menu/idle-mic-only").status, 200);
    EXPECT_EQ(shell.control("GET", "/shell/menu").status, 404) << "the menu closed with the choice";
    EXPECT_TRUE(eventually([&] {
        return json::parse(read_text(data() / "settings.json"), nullptr, false).value("meetingMicOnly", false);
    })) << read_text(data() / "settings.json");

    // Signed out: the bar goes.
    const json question = command(shell, "sign_out");
    EXPECT_EQ(command(shell, "sign_out", {{"confirm", question}})["ask"], false);
    EXPECT_TRUE(eventually([&] { return !shown(shell, "idle-bar"); }));
    quit(shell, velto);
}

// Record on the bar starts a meeting as the tray does, and the meeting's note is made in the account
// at once: a recording entry with the meeting's id as its client recording id.
TEST_F(IdleBarTest, RecordStartsAMeetingWhoseNoteIsMadeInTheAccountAtOnce) {
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
    service.on("POST", "/v1/recordings", ScriptedResponse::json(201, R"({"id":"rec-e2e-1","status":"created"})"));
    settings(json{{"speechMode", "server"}, {"language", "en"}, {"uiLanguage", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return shown(shell, "idle-bar"); }));

    say(shell, "A meeting with a note from its first seconds.");
    act(shell, "record");
    ASSERT_TRUE(eventually([&] { return log_has("recording (microphone"); })) << log();
    EXPECT_TRUE(eventually([&] { return !shown(shell, "idle-bar"); })) << "the meeting's pill puts the bar aside";
    ASSERT_TRUE(
        eventually([&] { return service.requests_to("POST", "/v1/recordings").size() == 1; }, std::chrono::seconds(20)))
        << log();
    const auto folder = data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn);
    std::string id;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (const auto name = e.path().filename().string(); name.ends_with(".partial.velto-audio"))
            id = name.substr(0, name.find('.'));
    ASSERT_TRUE(id.starts_with("windows-")) << id;
    const auto body = json::parse(service.requests_to("POST", "/v1/recordings")[0].body);
    EXPECT_EQ(body["clientRecordingId"], id);
    EXPECT_EQ(body["source"], "desktop_windows");
    // The title velto made from the start time goes as its mark; the service names the note.
    EXPECT_FALSE(body.contains("title")) << body.dump();
    EXPECT_EQ(body["titleGenerated"], true) << body.dump();
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::idle_bar_test
