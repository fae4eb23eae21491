// One recorder, two PCs of Ann: two real veltos (their own data folders, COMPUTERNAME PC-A and
// PC-B) meet one simulated recorder and one development service. A sets the recorder up and links
// it from the Your velto page, then gives its key to B through the recorder test page. B's moving
// state says the recorder is elsewhere, on PC-A; B asks the holder to let go, A lets go (its link
// ends, its state reads "letGo") and B picks and links. The service's device record follows: not
// connected after A let go, connected once B linked.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::velto_moving_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json move_state(DevShellClient& shell, bool fresh) {
    return shell.invoke("your-velto", "velto_move_state", {{"fresh", fresh}}).body;
}

TEST(VeltoMoving, BAsksTheHolderALetsGoAndBLinks) {
    dev_service::DevService service;
    TempDir sim("velto-sim-recorders");
    VeltoHome home_a;
    VeltoHome home_b;
    one_of_anns_pcs(home_a, service, sim, "PC-A");
    one_of_anns_pcs(home_b, service, sim, "PC-B");
    ChildProcess velto_a(velto_binary(), {}, home_a.env);
    DevShellClient a(velto_a);
    ASSERT_TRUE(up_and_signed_in(service, home_a, a));
    ChildProcess velto_b(velto_binary(), {}, home_b.env);
    DevShellClient b(velto_b);
    ASSERT_TRUE(up_and_signed_in(service, home_b, b));

    const std::string id = place_recorder(a);
    ASSERT_FALSE(id.empty());

    // A: set up and linked from the Your velto page.
    ASSERT_TRUE(linked_from_page(service, home_a, a, id));
    // A reports the recorder connected, and the service counts A as its holder.
    ASSERT_TRUE(service_page_shows(service, "PC-A (windows)", 30s)) << service_page(service) << home_a.log();
    EXPECT_EQ(move_state(a, false), json({{"ok", json::array()}})) << "a recorder linked here has no row";

    // The key goes to B through the recorder test pages; B used the recorder here before, so its
    // list of recorders names it for Ann.
    ASSERT_TRUE(give_key_by_test_pages(a, home_a, b, home_b, id));

    // B: the recorder is elsewhere, on PC-A. Only the page asks, and it says whether to ask afresh.
    ASSERT_TRUE(open_your_velto(service, b)) << home_b.log();
    const auto no_fresh = b.invoke("your-velto", "velto_move_state", json::object()).body;
    EXPECT_TRUE(no_fresh.contains("error") && no_fresh.dump().find("fresh") != std::string::npos) << no_fresh.dump();
    EXPECT_EQ(b.invoke("home", "velto_move_state", {{"fresh", false}}).body.value("error", ""), "not available");
    EXPECT_EQ(b.invoke("home", "velto_move_ask", {{"mac12", id}}).body.value("error", ""), "not available");
    const auto where = move_state(b, true);
    EXPECT_EQ(
        where,
        json({{"ok", json::array(
                         {{{"mac12", id}, {"state", "elsewhere"}, {"deviceKind", nullptr}, {"deviceName", "PC-A"}}})}}))
        << where.dump() << home_b.log();

    // B asks the holder to let go; A lets go.
    const auto asked = b.invoke("your-velto", "velto_move_ask", {{"mac12", id}}).body;
    EXPECT_EQ(asked, json({{"ok", "released"}})) << asked.dump() << home_a.log() << home_b.log();
    EXPECT_TRUE(eventually([&] { return home_a.log_has("Your velto: let go for another device of the person"); }))
        << home_a.log();
    EXPECT_TRUE(eventually([&] { return home_a.log_has("Your velto: answered another device's request (sent)"); }))
        << home_a.log();
    EXPECT_NE(a.invoke("your-velto", "velto_flow_link", json::object()).body["ok"][0].value("phase", ""), "connected")
        << home_a.log();
    EXPECT_TRUE(eventually([&] {
        const auto rows = move_state(a, true);
        return rows["ok"].size() == 1 && rows["ok"][0]["state"] == "letGo" && rows["ok"][0]["deviceName"] == "PC-B";
    })) << move_state(a, false).dump()
        <<
        [&] {
            std::string out;
            for (const auto& r : service.loopback().requests())
                if (r.path.starts_with("/v1/velto-move") || r.path.starts_with("/v1/me/dev"))
                    out += r.method + " " + r.target + " " + r.body + "\n";
            return out;
        }()
        << home_a.log();
    // A told the service the recorder is no longer connected.
    EXPECT_TRUE(service_page_shows(service, ">not connected<", 40s)) << service_page(service) << home_a.log();

    // B picks and links.
    ASSERT_EQ(b.invoke("your-velto", "velto_scan", json::object()).status, 200);
    const auto linked = b.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    EXPECT_EQ(linked["ok"]["screen"], "connected") << linked.dump() << home_b.log();
    EXPECT_TRUE(service_page_shows(service, ">connected<", 40s)) << service_page(service) << home_b.log();
    EXPECT_TRUE(service_page_shows(service, "PC-B (windows)", 30s)) << service_page(service);

    EXPECT_EQ(a.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(b.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto_a.wait(), 0);
    EXPECT_EQ(velto_b.wait(), 0);
}

}  // namespace
}  // namespace velto::test::velto_moving_test
