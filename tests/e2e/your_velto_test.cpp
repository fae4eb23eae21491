// The Your velto section on the real velto against the development service: Ann signed in opens it
// from the web application's Settings, the section shows for her, a scan finds the simulated
// recorder beside the PC, the found list gives its tail, the Bluetooth check says what is off and
// which settings page would fix it, and that page opens; the home window's page gets none of it.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/velto_home.h"

namespace velto::test::your_velto_test {
namespace {

using nlohmann::json;

TEST(YourVelto, TheSectionShowsForAnnScansAndSaysWhyBluetoothIsNotReady) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));

    const auto placed = shell.control("POST", "/shell/recorders", R"({"name":"Desk"})");
    ASSERT_EQ(placed.status, 201) << placed.body.dump();
    const std::string id = placed.body["id"].get<std::string>();

    // Before the page opened, nothing answers for it.
    EXPECT_EQ(shell.invoke("home", "velto_scan", json::object()).body, json({{"error", "not available"}}));

    // The web application's Settings → Your velto: the page is available to Ann and opens as a layer
    // of the web window.
    ASSERT_TRUE(eventually([&] {
        return shell.control("GET", "/shell/window/velto/webview")
            .body.value("url", "")
            .starts_with(service.web_base_url());
    })) << home.log();
    const json from_web = {{"origin", service.web_base_url()}, {"args", json::object()}};
    const auto available =
        shell.control("POST", "/shell/window/velto/invoke/your_velto_page_available", from_web.dump());
    EXPECT_EQ(available.body, json({{"ok", true}})) << home.log();
    const auto opened =
        shell.control("POST", "/shell/window/velto/invoke/open_your_velto_from_settings", from_web.dump());
    ASSERT_EQ(opened.status, 200) << opened.body.dump();
    ASSERT_TRUE(eventually([&] { return has_window(shell, "your-velto"); })) << home.log();

    EXPECT_EQ(shell.invoke("your-velto", "velto_view", json::object()).body, json({{"ok", {{"shown", true}}}}))
        << home.log();
    const auto scan = shell.invoke("your-velto", "velto_scan", json::object());
    ASSERT_EQ(scan.status, 200) << scan.body.dump() << home.log();
    ASSERT_EQ(scan.body["ok"].size(), 1u) << scan.body.dump();
    EXPECT_EQ(scan.body["ok"][0]["address"], id);
    EXPECT_TRUE(scan.body["ok"][0]["rssi"].is_number());
    const std::string name = scan.body["ok"][0]["name"];
    const auto found = shell.invoke("your-velto", "velto_flow_found", json::object());
    ASSERT_EQ(found.status, 200) << found.body.dump();
    ASSERT_EQ(found.body["ok"].size(), 1u) << found.body.dump();
    EXPECT_EQ(found.body["ok"][0]["address"], id);
    EXPECT_EQ(found.body["ok"][0]["tail"], id.substr(2));
    EXPECT_EQ(name, "VELTO_DESK_" + id.substr(2));
    EXPECT_TRUE(home.log_has("Your velto: scan done, 1 velto")) << home.log();

    EXPECT_EQ(shell.invoke("your-velto", "velto_bt_check", json::object()).body["ok"]["ok"], true);
    ASSERT_EQ(shell.control("POST", "/shell/bluetooth", R"({"radio":"off"})").status, 200);
    const auto check = shell.invoke("your-velto", "velto_bt_check", json::object());
    EXPECT_EQ(
        check.body["ok"],
        json::parse(
            R"({"ok":false,"radio":{"state":"problem","opens":"bluetooth"},"access":{"state":"ok","opens":null}})"));
    EXPECT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).body, json({{"error", "bluetooth"}}));

    EXPECT_EQ(shell.invoke("your-velto", "velto_bt_open_settings", {{"page", "bluetooth"}}).body,
              json({{"ok", nullptr}}));
    EXPECT_EQ(shell.invoke("your-velto", "velto_bt_open_settings", {{"page", "Bluetooth"}}).body,
              json({{"error", "not a settings page"}}));
    const auto links = shell.control("GET", "/shell/opened").body["urls"];
    EXPECT_NE(std::find(links.begin(), links.end(), "ms-settings:bluetooth"), links.end()) << links.dump();

    // The home window's page holds the same commands and is refused every one.
    EXPECT_EQ(shell.invoke("home", "velto_view", json::object()).body, json({{"error", "not from this window"}}));
    for (const auto& [command, args] :
         std::vector<std::pair<std::string, json>>{{"velto_scan", json::object()},
                                                   {"velto_bt_check", json::object()},
                                                   {"velto_flow_found", json::object()},
                                                   {"velto_bt_open_settings", {{"page", "bluetooth"}}}}) {
        EXPECT_EQ(shell.invoke("home", command, args).body, json({{"error", "not available"}})) << command;
    }

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::your_velto_test
