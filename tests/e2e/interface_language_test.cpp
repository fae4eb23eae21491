// The real velto in the person's interface language: with "uiLanguage" set to German, the tray's
// menu reads in German, and a sign-in from the tray against a service that wants the person's
// address ends in a German notification.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::interface_language_test {
namespace {

using nlohmann::json;

TEST(InterfaceLanguageTest, AGermanInterfaceShowsTheTrayAndTheSignInNoticeInGerman) {
    VeltoHome home;
    auto& service = home.serve_sign_in();
    const std::string single = single_sign_in_mode(service.base_url());
    const std::string address_only = address_first_mode(service.base_url());
    // The start's own sign-in finds one connection; the tray's, a server that wants the address.
    service.on("GET", "/v1/auth/mode",
               std::vector{ScriptedResponse::json(200, single), ScriptedResponse::json(200, address_only)});
    write_text(home.data() / "settings.json", R"({"uiLanguage": "de"})");
    // Whatever the machine's own language, the setting decides.
    home.env["LANG"] = "fr_FR.UTF-8";
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const auto opened = [&] { return shell.control("GET", "/shell/opened").body; };
    ASSERT_TRUE(eventually([&] { return opened()["urls"].size() == 1; })) << home.log();

    const auto tray = shell.control("GET", "/shell/tray").body;
    json texts = json::object();
    for (const auto& item : tray["menu"])
        if (item["kind"] == "item") texts[item["id"].get<std::string>()] = item["label"];
    EXPECT_EQ(texts["open"], "velto öffnen") << tray.dump();
    EXPECT_EQ(texts["signin"], "Anmelden");
    EXPECT_EQ(texts["paste-last"], "Letztes Diktat einfügen\tWin+Alt+V");
    EXPECT_EQ(texts["quit"], "velto beenden");

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/signin").status, 200);
    ASSERT_TRUE(eventually([&] { return opened()["notifications"].size() == 1; })) << home.log();
    EXPECT_EQ(opened()["notifications"][0]["body"],
              "Du meldest dich über deinen Workspace an: Gib auf der velto-Seite deine geschäftliche "
              "E-Mail-Adresse ein.");
    EXPECT_EQ(opened()["notifications"][0]["title"], "velto");

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::interface_language_test
