// A recorder's key handed over between two veltos of Ann from their Your velto pages: PC-A sets the
// recorder up and holds its link, PC-B holds no key. B's pick ends on the hand-over screen, its
// start shows a code and A's inbox at the move service gets the key move; A reads B's code (the
// answer names its ending) and gives (the answer is the six digits); B's wait answers "digits" and
// B's digits, typed with a blank, file the key and connect once A let go. Neither log holds the
// code or the digits.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <future>

#include "core/velto_move/move_client.h"
#include "core/velto_move/move_records.h"
#include "core/velto_move/proven_list.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test::your_velto_handover_test {
namespace {

using nlohmann::json;
namespace vm = core::velto_move;

constexpr const char* kClientA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kClientB = "1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed";

std::string device_id_of(dev_service::DevService& service, const std::string& serial) {
    httplib::Client http(service.base_url());
    const auto listed = http.Get("/v1/me/devices", {{"Authorization", "Bearer " + service.issue_session()}});
    if (!listed || listed->status != 200) return "";
    const auto devices = json::parse(listed->body);
    for (const auto& d : devices["devices"])
        if (d.value("serial", "") == serial) return d.value("id", "");
    return "";
}

TEST(YourVeltoHandover, BReceivesTheKeyAHoldsAndConnectsOnceALetGo) {
    dev_service::DevService service;
    // A session the service issued, for the requests the test makes as the person.
    const std::string token = service.issue_session();
    VeltoHome home_a;
    VeltoHome home_b;
    for (auto* home : {&home_a, &home_b}) on_dev_service(*home, service);
    home_a.env["COMPUTERNAME"] = "PC-A";
    home_b.env["COMPUTERNAME"] = "PC-B";
    home_b.env["VELTO_SIM_RECORDERS"] = home_a.env["VELTO_SIM_RECORDERS"];
    write_text(home_a.data() / vm::kClientFile, std::string(kClientA) + "\n");
    write_text(home_b.data() / vm::kClientFile, std::string(kClientB) + "\n");

    ChildProcess velto_a(velto_binary(), {}, home_a.env);
    DevShellClient a(velto_a);
    ASSERT_TRUE(up_and_signed_in(service, home_a, a));
    ChildProcess velto_b(velto_binary(), {}, home_b.env);
    DevShellClient b(velto_b);
    ASSERT_TRUE(up_and_signed_in(service, home_b, b));
    ASSERT_TRUE(open_your_velto(service, a)) << home_a.log();
    ASSERT_TRUE(open_your_velto(service, b)) << home_b.log();

    const std::string id = place_recorder(a);
    ASSERT_FALSE(id.empty());
    // B sees the recorder before A's link keeps it from advertising.
    ASSERT_EQ(b.invoke("your-velto", "velto_scan", json::object()).status, 200);
    const auto set_up = set_up_from_page(a, id);
    ASSERT_TRUE(on_screen(set_up, "connected")) << set_up.dump() << home_a.log();

    // The move service counts A as the key's holder (A's status report does so when it runs).
    const auto device = device_id_of(service, id);
    ASSERT_FALSE(device.empty());
    auto held = vm::presence_entry(device);
    held.has_key = true;
    held.connected = true;
    const auto reported = vm::MoveClient::live(service.base_url(), token)
                              ->report_presence(*vm::presence_body(kClientA, "PC-A", std::vector{held}));
    ASSERT_TRUE(reported && reported->status == 200);

    // B: the pick ends on the hand-over screen; the start shows a code and asks A for the key.
    auto picked_b = b.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    ASSERT_EQ(picked_b["ok"]["screen"], "handover") << picked_b.dump() << home_b.log();
    auto started = b.invoke("your-velto", "velto_handover_start", {{"address", id}}).body;
    ASSERT_EQ(started["ok"]["step"], "code") << started.dump() << home_b.log();
    const std::string code = started["ok"]["code"];
    EXPECT_TRUE(code.starts_with("velto-handover:1:"));
    EXPECT_EQ(started["ok"]["qr"].size(), started["ok"]["qr"][0].get<std::string>().size());
    EXPECT_TRUE(home_b.log_has("Your velto: asked the device that holds the key to give it and let go"))
        << home_b.log();
    httplib::Client http(service.base_url());
    const auto inbox = http.Get(std::string("/v1/velto-move/inbox?clientId=") + kClientA + "&wait=0",
                                {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(inbox && inbox->status == 200);
    auto request = json::parse(inbox->body)["request"];
    ASSERT_TRUE(request.is_object()) << inbox->body;
    EXPECT_EQ(request["keyNeeded"], true);
    const std::string link = request["handoverLinkId"];
    EXPECT_EQ(request["to"]["name"], "PC-B");

    // B waits for A's answer while A reads the code and gives.
    // (B's shell client is not used again before the wait's answer.)
    auto waited = std::async(std::launch::async, [&] {
        return b.invoke("your-velto", "velto_handover_wait", {{"address", id}}).body;
    });
    auto read = a.invoke("your-velto", "velto_give_read", {{"mac12", id}, {"code", code}}).body;
    ASSERT_EQ(read["ok"]["step"], "confirm") << read.dump() << home_a.log();
    EXPECT_EQ(read["ok"]["linkEnd"], link.substr(link.size() - 4));
    EXPECT_EQ(read["ok"]["digits"], nullptr);
    auto sent = a.invoke("your-velto", "velto_give_send", {{"mac12", id}}).body;
    ASSERT_EQ(sent["ok"]["step"], "digits") << sent.dump() << home_a.log();
    const std::string digits = sent["ok"]["digits"];
    ASSERT_EQ(digits.size(), 6u);
    auto wait_answer = waited.get();
    ASSERT_EQ(wait_answer["ok"]["step"], "digits") << wait_answer.dump() << home_b.log();

    // A lets go of the recorder for B. Until the moving state answers A's inbox by itself, the test
    // does what its let-go does: the request is answered "released" and A's link ends.
    auto linked_a = a.invoke("your-velto", "velto_flow_link", json::object()).body;
    if (!linked_a["ok"].empty() && linked_a["ok"][0]["phase"] == "connected") {
        const auto answered =
            http.Post("/v1/velto-move/requests/" + request["requestId"].get<std::string>() + "/answer",
                      {{"Authorization", "Bearer " + token}}, vm::released_answer_body(kClientA), "application/json");
        ASSERT_TRUE(answered && answered->status == 200) << (answered ? answered->body : "");
        ASSERT_EQ(a.invoke("your-velto", "velto_flow_forget", {{"mac12", id}}).status, 200);
    }

    auto checked = b.invoke("your-velto", "velto_handover_digits",
                            {{"address", id}, {"digits", digits.substr(0, 3) + " " + digits.substr(3)}})
                       .body;
    ASSERT_EQ(checked["ok"]["step"], "end") << checked.dump() << home_b.log();
    EXPECT_EQ(checked["ok"]["view"]["screen"], "connected") << checked.dump() << home_b.log();
    EXPECT_TRUE(home_b.log_has("Your velto: the hand-over's key is filed, the connect follows"));
    EXPECT_TRUE(home_a.log_has("Your velto: the key was given, the digits are shown"));

    for (auto* home : {&home_a, &home_b}) {
        const auto log = home->log();
        EXPECT_EQ(log.find(code), std::string::npos) << "the code is in a log";
        EXPECT_EQ(log.find(digits), std::string::npos) << "the digits are in a log";
    }
    EXPECT_EQ(a.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(b.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto_a.wait(), 0);
    EXPECT_EQ(velto_b.wait(), 0);
}

}  // namespace
}  // namespace velto::test::your_velto_handover_test
