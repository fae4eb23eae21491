// Words said through the dev shell's say route against the development service without a speech
// model, as the README's road goes: a sentence said during a meeting is the meeting's, and the
// dictations after it each type the words said in their own take; a one-word dictation said as a
// person says it, after the start cue, is heard as speech. The service's page says what waits for
// which take. Dictations kept on the PC while it had no connection get their words when tried again
// after both velto and the service started anew.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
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

// The home window's status for the signed-in person.
json home_status(DevShellClient& shell) {
    const json answer = shell.invoke("home", "status", json::object()).body;
    return answer.is_object() && answer.contains("ok") ? answer["ok"] : json();
}

std::vector<std::string> failed_take_ids(DevShellClient& shell) {
    std::vector<std::string> ids;
    const json status = home_status(shell);
    if (status.is_object() && status.contains("failedTakeIds"))
        for (const auto& id : status["failedTakeIds"]) ids.push_back(id.get<std::string>());
    return ids;
}

// The README's road: two dictations said while the PC has no connection are kept on it; Ctrl+C; a
// new start, with the service started again too; Try again on each: each one's words come back.
TEST(SaidWords, DictationsKeptOfflineGetTheirWordsAfterVeltoAndTheServiceStartAgain) {
    TempDir dir;
    dev_service::DevServiceOptions options;
    options.folder = dir / "service";
    options.world_file = dir / "service" / "world.json";
    auto service = std::make_unique<dev_service::DevService>(options);
    // The service starts again where velto knows it.
    options.port = service->port();
    options.web_port = std::stoi(service->web_base_url().substr(service->web_base_url().rfind(':') + 1));
    VeltoHome home;
    on_dev_service(home, *service);
    std::filesystem::create_directories(home.data());
    write_text(home.data() / "settings.json", R"({"speechMode":"server"})");
    const std::vector<std::string> sentences{"The first dictation kept offline.", "The second one kept offline."};
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(*service, home, shell));
        ASSERT_EQ(shell.control("POST", "/shell/desktop/network", R"({"name":null})").status, 200);
        for (std::size_t n = 0; n < sentences.size(); ++n) {
            const auto said =
                shell.control("POST", "/shell/say", json{{"text", sentences[n]}, {"holding", {162, 91}}}.dump());
            ASSERT_EQ(said.status, 200) << said.body.dump();
            ASSERT_FALSE(said.body["service"].is_null()) << "the words did not reach the service";
            ASSERT_TRUE(eventually([&] { return failed_take_ids(shell).size() == n + 1; }, std::chrono::seconds(30)))
                << home.log();
        }
        // Ctrl+C in the terminal.
        ASSERT_EQ(::kill(velto.pid(), SIGINT), 0);
        EXPECT_EQ(velto.wait(std::chrono::seconds(30)), 0) << home.log();
    }
    service.reset();
    service = std::make_unique<dev_service::DevService>(options);
    on_dev_service(home, *service);

    // (A run against a service of another address keeps no sign-in: Ann signs in again.)
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_EQ(shell.control("POST", "/shell/desktop/network", R"({"name":"Home"})").status, 200);
    ASSERT_TRUE(up_and_signed_in(*service, home, shell));
    const auto ids = failed_take_ids(shell);
    ASSERT_EQ(ids.size(), 2u) << home.log();
    for (const auto& id : ids) {
        const auto retried = shell.invoke("home", "retry_dictation", json{{"id", id}});
        ASSERT_EQ(retried.status, 200) << retried.body.dump();
    }
    EXPECT_TRUE(failed_take_ids(shell).empty()) << home.log();
    const json history = shell.invoke("home", "history", json::object()).body["ok"];
    ASSERT_TRUE(history.is_array()) << history.dump();
    std::string texts;
    for (const auto& item : history) texts += item.value("text", "") + "\n";
    for (const auto& sentence : sentences)
        EXPECT_NE(texts.find(sentence.substr(0, sentence.size() - 1)), std::string::npos) << texts << home.log();
    EXPECT_FALSE(home.log_has("indicator: error dictation.notHeard")) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::said_words_test
