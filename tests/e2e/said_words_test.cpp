// Words said through the dev shell's say route against the development service without a speech
// model, as the README's road goes: a sentence said during a meeting is the meeting's, and the
// dictations after it each type the words said in their own take; a one-word dictation said as a
// person says it, after the start cue, is heard as speech. The service's page says what waits for
// which take.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::said_words_test {
namespace {

using nlohmann::json;

// The text of the field in front.
std::string front_text(DevShellClient& shell) {
    const json view = shell.control("GET", "/shell/desktop").body;
    if (!view.is_object() || !view.contains("apps")) return {};
    for (const auto& app : view["apps"])
        if (app["window"] == view["foreground"]) return app.value("text", "");
    return {};
}

// Whether the tray menu offers this item enabled.
bool tray_offers(DevShellClient& shell, const std::string& id) {
    const json tray = shell.control("GET", "/shell/tray").body;
    if (!tray.is_object() || !tray["menu"].is_array()) return false;
    for (const auto& item : tray["menu"])
        if (item.value("id", "") == id && item.value("enabled", false)) return true;
    return false;
}

TEST(SaidWords, EachDictationTypesItsOwnTakesWordsAndNotThoseSaidDuringAMeeting) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    std::filesystem::create_directories(home.data());
    write_text(home.data() / "settings.json", R"({"speechMode":"server"})");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));

    const auto say = [&](const std::string& words, bool holding) {
        json body{{"text", words}};
        if (holding) body["holding"] = json::array({162, 91});
        return shell.control("POST", "/shell/say", body.dump());
    };

    // A meeting hears a sentence said without the keys: no take holds it.
    ASSERT_EQ(shell.click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] { return tray_offers(shell, "meeting-stop"); }, std::chrono::seconds(30))) << home.log();
    const auto meeting_words = say("Welcome to the planning meeting.", false);
    ASSERT_EQ(meeting_words.status, 200) << meeting_words.body.dump();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<int>(meeting_words.body.value("seconds", 0.0) * 1000) + 1500));
    ASSERT_EQ(shell.click_tray("meeting-stop"), 200);
    ASSERT_TRUE(eventually([&] { return tray_offers(shell, "meeting-start"); }, std::chrono::seconds(30)))
        << home.log();

    // The service's page says the meeting's words wait for a take whose audio holds them.
    httplib::Client page(service.base_url());
    const auto before = page.Get("/?token=" + service.own_token());
    ASSERT_TRUE(before);
    EXPECT_NE(before->body.find("<code>Welcome to the planning meeting.</code>, said at "), std::string::npos)
        << before->body;
    EXPECT_NE(before->body.find("for the take whose audio holds them"), std::string::npos) << before->body;

    // Each dictation types its own words.
    for (const std::string words : {"This is the first dictation.", "This is the second dictation."}) {
        const auto typed = front_text(shell);
        const auto said = say(words, true);
        ASSERT_EQ(said.status, 200) << said.body.dump();
        ASSERT_TRUE(eventually([&] { return front_text(shell).size() > typed.size(); }, std::chrono::seconds(30)))
            << home.log();
        const auto added = front_text(shell).substr(typed.size());
        EXPECT_NE(added.find(words.substr(0, words.size() - 1)), std::string::npos) << added;
        EXPECT_EQ(added.find("Welcome"), std::string::npos) << added;
    }

    // One word said after the start cue is speech, not silence.
    const auto typed = front_text(shell);
    const auto okay = say("Okay.", true);
    ASSERT_EQ(okay.status, 200) << okay.body.dump();
    ASSERT_TRUE(eventually([&] { return front_text(shell).size() > typed.size(); }, std::chrono::seconds(30)))
        << home.log();
    EXPECT_NE(front_text(shell).substr(typed.size()).find("Okay"), std::string::npos) << front_text(shell);
    EXPECT_EQ(home.log().find("silent true"), std::string::npos) << home.log();

    // The meeting's words still wait, for no take that came.
    const auto after = page.Get("/?token=" + service.own_token());
    ASSERT_TRUE(after);
    EXPECT_NE(after->body.find("<code>Welcome to the planning meeting.</code>"), std::string::npos) << after->body;
    EXPECT_EQ(after->body.find("<code>Okay.</code>"), std::string::npos) << after->body;

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::said_words_test
