// The Your velto page's connect flow on the real velto against the development service and a
// simulated recorder: Ann signed in opens the page, the state says the live service answers as
// her, the tray's main action becomes Connect velto; she picks a fresh recorder, types its ID
// ending and it is set up and linked (its card connected, Start recording the main action again);
// forget takes the card off and ends the link; the home window's page gets none of it.
#include <gtest/gtest.h>

#include <httplib.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test::your_velto_flow_test {
namespace {

using nlohmann::json;

bool menu_offers_connect(DevShellClient& shell) {
    return shell.control("GET", "/shell/tray").body["menu"].dump().find("velto-connect") != std::string::npos;
}

// The service page's register row of the recorder (empty when it has none).
std::string register_row(dev_service::DevService& service, const std::string& id) {
    httplib::Client http(service.base_url());
    const auto page = http.Get("/?token=" + service.own_token());
    if (!page || page->status != 200) return {};
    const auto at = page->body.find("<tr class=\"recorder\"><td><code>" + id + "</code>");
    if (at == std::string::npos) return {};
    return page->body.substr(at, page->body.find("</tr>", at) - at);
}

// A register row with an owner-key fingerprint in it.
bool holds_fingerprint(const std::string& row) {
    return std::regex_search(row, std::regex("<td><code>[0-9a-f]{16}</code></td>"));
}

// The service page's line of the set-up reservations that stand now.
std::string reservations_line(dev_service::DevService& service) {
    httplib::Client http(service.base_url());
    const auto page = http.Get("/?token=" + service.own_token());
    if (!page || page->status != 200) return {};
    const auto at = page->body.find("<p id=\"reservations\">");
    if (at == std::string::npos) return {};
    return page->body.substr(at, page->body.find("</p>", at) - at);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool recorder_linked(DevShellClient& shell, const std::string& id) {
    const auto listed = shell.control("GET", "/shell/recorders").body;
    for (const auto& r : listed["recorders"])
        if (r.value("id", "") == id) return r.value("linked", false);
    return false;
}

// Signs Ann in, opens the Your velto page from the web application and shows it.
void sign_in_and_open_your_velto(dev_service::DevService& service, VeltoHome& home, DevShellClient& shell) {
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    ASSERT_TRUE(open_your_velto(service, shell)) << home.log();
}

// Ann's own recorder whose key another device holds: the pick ends on the hand-over screen, the
// erase for use here asks for the ID ending, and with the button held the confirm sets it up here.
TEST(YourVeltoFlow, AnnsOwnRecorderWithItsKeyElsewhereIsErasedAndUsedHere) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    const std::string id = place_recorder(shell);
    ASSERT_FALSE(id.empty());
    httplib::Client http(service.base_url());
    http.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
    const json record = {{"serial", id}, {"account", "ann"}, {"fingerprint", "0123456789abcdef"}};
    const auto scripted = http.Post("/dev/recorders", record.dump(), "application/json");
    ASSERT_TRUE(scripted && scripted->status == 200);

    ASSERT_TRUE(open_your_velto(service, shell)) << home.log();
    ASSERT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).status, 200);

    EXPECT_EQ(shell.invoke("your-velto", "velto_own_erase", {{"address", id}}).body,
              json({{"error", "no hand-over stands for this velto"}}));
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_EQ(picked["ok"]["screen"], "handover") << picked.dump() << home.log();
    const auto erase = shell.invoke("your-velto", "velto_own_erase", {{"address", id}}).body;
    ASSERT_EQ(erase["ok"]["screen"], "confirm") << erase.dump() << home.log();
    EXPECT_EQ(erase["ok"]["confirm"]["kind"], "useHere");
    const std::string word = erase["ok"]["confirm"]["word"];
    ASSERT_EQ(shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"hold"})").status, 200);
    const auto confirmed = shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", word}}).body;
    EXPECT_EQ(confirmed["ok"]["screen"], "connected") << confirmed.dump() << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0) << home.log();
}

// Recorders placed with a colour code advertise it in their factory name, so the scan names each
// by its colour and two are told apart; a word that is no colour code leaves the product word.
TEST(YourVeltoFlow, RecordersPlacedWithColourCodesAreToldApartByTheirNames) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    std::map<std::string, std::string> wanted;
    for (const auto& [word, name] :
         {std::pair{"NVY", "Tiefholm velto"}, std::pair{"slv", "Frostgrat velto"}, std::pair{"Desk", "velto"}}) {
        const auto placed = shell.control("POST", "/shell/recorders", json({{"name", word}}).dump());
        ASSERT_EQ(placed.status, 201) << placed.body.dump();
        wanted[placed.body["id"].get<std::string>()] = name;
    }
    sign_in_and_open_your_velto(service, home, shell);
    const auto scan = shell.invoke("your-velto", "velto_scan", json::object());
    ASSERT_EQ(scan.status, 200) << scan.body.dump() << home.log();
    const auto found = shell.invoke("your-velto", "velto_flow_found", json::object());
    std::map<std::string, std::string> named;
    for (const auto& row : found.body["ok"]) named[row.value("address", "")] = row.value("name", "");
    EXPECT_EQ(named, wanted) << scan.body.dump() << found.body.dump();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0) << home.log();
}

// Another account's recorder whose take-over the service offers Ann: the confirm asks for the
// button, Windows keeps its pairing (an old one while no key of Ann's works), the try again with the
// button held sets it up here, and the sign-out frees the recorder again.
TEST(YourVeltoFlow, ATakeOverAsksForTheButtonAndTheTryAgainSetsItUp) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const auto placed = shell.control("POST", "/shell/recorders", R"({"owned":true})");
    ASSERT_EQ(placed.status, 201) << placed.body.dump();
    EXPECT_TRUE(placed.body["hasOwner"].get<bool>()) << "someone else's key is on it";
    const std::string id = placed.body["id"].get<std::string>();
    const std::string name = placed.body["name"].get<std::string>();
    httplib::Client http(service.base_url());
    http.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
    const json record = {{"serial", id}, {"account", "other"}, {"takeover", true}};
    const auto scripted = http.Post("/dev/recorders", record.dump(), "application/json");
    ASSERT_TRUE(scripted && scripted->status == 200);
    sign_in_and_open_your_velto(service, home, shell);
    ASSERT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).status, 200);
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_old_pairings", json::object()).body,
              json({{"ok", json::array()}}));
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_try_again", {{"address", id}}).body,
              json({{"error", "no confirm stands for this velto"}}));

    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_EQ(picked["ok"]["screen"], "confirm") << picked.dump() << home.log();
    EXPECT_EQ(picked["ok"]["confirm"]["kind"], "takeover") << picked.dump();
    const std::string word = picked["ok"]["confirm"]["word"];
    const auto refused = shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", word}}).body;
    ASSERT_EQ(refused["ok"]["failure"], "holdButton") << refused.dump() << home.log();
    EXPECT_TRUE(home.log_has("Your velto: setup ended: holdButton")) << home.log();
    EXPECT_NE(register_row(service, id).find("another account"), std::string::npos) << register_row(service, id);

    // Windows paired on the set-up's link, and no key of Ann's works with it yet: an old pairing,
    // until it is removed in the settings.
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_old_pairings", json::object()).body, json({{"ok", {name}}}))
        << home.log();
    ASSERT_EQ(shell.control("POST", "/shell/bluetooth/pairings", json({{"remove", id}}).dump()).status, 200);
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_old_pairings", json::object()).body,
              json({{"ok", json::array()}}));

    ASSERT_EQ(shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"hold"})").status, 200);
    const auto again = shell.invoke("your-velto", "velto_flow_try_again", {{"address", id}}).body;
    ASSERT_EQ(again["ok"]["screen"], "connected") << again.dump() << home.log();
    EXPECT_EQ(again["ok"]["cards"].size(), 1u) << again.dump();
    EXPECT_TRUE(home.log_has("Your velto: set up")) << home.log();
    // The yes was used up.
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_try_again", {{"address", id}}).body,
              json({{"error", "no confirm stands for this velto"}}));
    const auto row = register_row(service, id);
    EXPECT_NE(row.find(dev_service::kPersonName), std::string::npos) << row;
    EXPECT_TRUE(holds_fingerprint(row)) << row;
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_old_pairings", json::object()).body,
              json({{"ok", json::array()}}));

    // Signing out while linked ends the link: the recorder is free again.
    const auto linked = shell.invoke("your-velto", "velto_flow_link", json::object()).body;
    ASSERT_EQ(linked["ok"].size(), 1u) << linked.dump();
    EXPECT_EQ(linked["ok"][0]["phase"], "connected") << linked.dump();
    EXPECT_TRUE(recorder_linked(shell, id));
    EXPECT_EQ(shell.invoke("home", "sign_out", json::object()).status, 200);
    EXPECT_TRUE(eventually([&] { return !recorder_linked(shell, id); })) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST(YourVeltoFlow, AnnsPageStateLinkCancelForgetAndTheTraysMainAction) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    const std::string id = place_recorder(shell);
    ASSERT_FALSE(id.empty());
    // Ann's account may use the recorder page, checked once she is signed in, and no recorder is in
    // use here: Connect velto is the tray's main action from then on.
    EXPECT_TRUE(eventually([&] { return menu_offers_connect(shell); })) << home.log();

    ASSERT_TRUE(open_your_velto(service, shell)) << home.log();

    const auto state = shell.invoke("your-velto", "velto_flow_state", json::object()).body;
    ASSERT_TRUE(state.contains("ok")) << state.dump();
    EXPECT_EQ(state["ok"]["on"], true);
    EXPECT_EQ(state["ok"]["server"], "live") << state.dump();
    EXPECT_TRUE(state["ok"]["liveAs"].is_string()) << state.dump();
    EXPECT_EQ(state["ok"]["cards"], json::array());
    // The page is open for Ann and no recorder is in use here: Connect velto stays the main action.
    EXPECT_TRUE(menu_offers_connect(shell)) << home.log();

    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_link", json::object()).body, json({{"ok", json::array()}}));

    // A fresh recorder: the pick asks for its ID ending, the confirm with it sets it up and links.
    const auto scan = shell.invoke("your-velto", "velto_scan", json::object());
    ASSERT_EQ(scan.status, 200) << scan.body.dump() << home.log();
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", "x"}}).body,
              json({{"error", "nothing is waiting for a confirm"}}));
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_EQ(picked["ok"]["screen"], "confirm") << picked.dump() << home.log();
    EXPECT_EQ(picked["ok"]["confirm"]["kind"], "setUp") << picked.dump();
    const std::string word = picked["ok"]["confirm"]["word"];
    EXPECT_EQ(word, id.substr(2));
    EXPECT_TRUE(home.log_has("Your velto: waiting for the confirm")) << home.log();
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", "0000000000"}}).body,
              json({{"error", "not the word"}}));
    const auto confirmed = shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", word}}).body;
    ASSERT_TRUE(confirmed.contains("ok")) << confirmed.dump() << home.log();
    EXPECT_EQ(confirmed["ok"]["screen"], "connected") << confirmed.dump() << home.log();
    EXPECT_EQ(confirmed["ok"]["cards"].size(), 1u) << confirmed.dump();
    EXPECT_TRUE(home.log_has("Your velto: set up")) << home.log();
    // The register holds Ann's key for it now, and the reservation was used by the confirm.
    const auto row = register_row(service, id);
    EXPECT_NE(row.find(dev_service::kPersonName), std::string::npos) << row;
    EXPECT_TRUE(holds_fingerprint(row)) << row;
    EXPECT_NE(reservations_line(service).find("none"), std::string::npos) << reservations_line(service);
    // The key worked: it is on the list of keys seen working on this PC.
    EXPECT_NE(read_file(home.data() / "velto-move-proven.txt").find(id), std::string::npos)
        << read_file(home.data() / "velto-move-proven.txt");
    const auto linked = shell.invoke("your-velto", "velto_flow_link", json::object()).body;
    ASSERT_EQ(linked["ok"].size(), 1u) << linked.dump() << home.log();
    EXPECT_EQ(linked["ok"][0]["mac12"], id);
    EXPECT_EQ(linked["ok"][0]["phase"], "connected") << linked.dump();
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_state", json::object()).body["ok"]["cards"].size(), 1u);
    // The recorder is in use here now: Start recording is the main action again.
    EXPECT_TRUE(eventually([&] { return !menu_offers_connect(shell); })) << home.log();
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_cancel", json::object()).body, json({{"ok", nullptr}}));
    // A second fresh recorder: cancel while its confirm waits gives the reservation back.
    const auto other = shell.control("POST", "/shell/recorders", R"({"name":"Shelf"})");
    ASSERT_EQ(other.status, 201) << other.body.dump();
    const std::string other_id = other.body["id"].get<std::string>();
    ASSERT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).status, 200);
    const auto waiting = shell.invoke("your-velto", "velto_flow_pick", {{"address", other_id}}).body;
    ASSERT_EQ(waiting["ok"]["screen"], "confirm") << waiting.dump() << home.log();
    EXPECT_NE(reservations_line(service).find(other_id), std::string::npos) << reservations_line(service);
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_cancel", json::object()).body, json({{"ok", nullptr}}));
    EXPECT_NE(reservations_line(service).find("none"), std::string::npos) << reservations_line(service);
    EXPECT_TRUE(home.log_has("Your velto: a waiting setup was given back")) << home.log();
    EXPECT_EQ(
        shell.invoke("your-velto", "velto_flow_confirm", {{"address", other_id}, {"typed", other_id.substr(2)}}).body,
        json({{"error", "nothing is waiting for a confirm"}}));

    // Forget: the card goes and the link ends.
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_forget", {{"mac12", id}}).body, json({{"ok", json::array()}}));
    EXPECT_EQ(shell.invoke("your-velto", "velto_flow_link", json::object()).body, json({{"ok", json::array()}}));
    EXPECT_TRUE(home.log_has("Your velto: forgotten on this PC")) << home.log();
    // The forget leaves the key owed to the service; the next presence report, which the forget
    // wakes, clears it from the list.
    EXPECT_TRUE(eventually([&] {
        return read_file(home.data() / "velto-move-proven.txt").find(id) == std::string::npos;
    })) << read_file(home.data() / "velto-move-proven.txt")
        << home.log();

    // The forgotten recorder's key stays: picked again after another device of Ann's gave it a new
    // key, the server's record no longer fits the key here, and the hand-over is next.
    httplib::Client http(service.base_url());
    http.set_default_headers({{dev_service::kTokenHeader, service.own_token()}});
    const json replaced = {{"serial", id}, {"account", "ann"}, {"fingerprint", "fedcba9876543210"}};
    ASSERT_EQ(http.Post("/dev/recorders", replaced.dump(), "application/json")->status, 200);
    ASSERT_EQ(shell.invoke("your-velto", "velto_scan", json::object()).status, 200);
    const auto again = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_TRUE(again.contains("ok")) << again.dump() << home.log();
    EXPECT_EQ(again["ok"]["screen"], "handover") << again.dump() << home.log();
    EXPECT_TRUE(
        home.log_has("the server records another key of this account for the velto: nothing sent, the "
                     "hand-over is next"))
        << home.log();
    EXPECT_FALSE(recorder_linked(shell, id));

    for (const auto& [command, args] :
         std::vector<std::pair<std::string, json>>{{"velto_flow_state", json::object()},
                                                   {"velto_flow_link", json::object()},
                                                   {"velto_flow_cancel", json::object()},
                                                   {"velto_flow_forget", {{"mac12", id}}}}) {
        const auto refused = shell.invoke("home", command, args).body;
        EXPECT_TRUE(refused.contains("error")) << command << refused.dump();
    }

    EXPECT_EQ(shell.invoke("home", "sign_out", json::object()).status, 200);
    EXPECT_TRUE(eventually([&] { return !menu_offers_connect(shell); })) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::your_velto_flow_test
