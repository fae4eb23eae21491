// The real velto signing out against the development service: the move service hears that this PC
// holds no key for the person any more (its presence goes), and the person's entries leave the list
// of keys seen working here.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/recorder_keys/item_name.h"
#include "core/velto_move/move_client.h"
#include "core/velto_move/move_records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::recorder_presence_test {
namespace {

using nlohmann::json;
namespace vm = core::velto_move;

constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(RecorderPresence, TheSignOutRemovesThisPCsPresenceAtTheMoveService) {
    dev_service::DevService service;
    const std::string token = service.issue_session();
    VeltoHome home;
    home.use_service(service.base_url());
    const auto tag = *core::recorder_keys::person_tag(dev_service::kPersonId);
    write_text(home.data() / vm::kClientFile, std::string(kClient) + "\n");
    write_text(home.data() / vm::kProvenFile, "proven " + tag + " A1B2C3D4E5F6 0123456789abcdef\nowed " + tag +
                                                  " A1B2C3D4E5F7\nproven other A1B2C3D4E5F6 1111111111111111\n");
    // This PC holds the recorder's key as far as the move service knows.
    const auto other_pc = *vm::MoveClient::live(service.base_url(), token);
    auto held = vm::presence_entry("device-A1B2C3D4E5F6");
    held.has_key = true;
    const auto ours = other_pc.report_presence(*vm::presence_body(kClient, "this PC", std::vector{held}));
    ASSERT_TRUE(ours && ours->status == 200);

    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    const auto done = shell.invoke("home", "sign_out", json::object());
    ASSERT_EQ(done.status, 200) << done.body.dump();

    const auto removals = service.loopback().requests_to("DELETE", "/v1/velto-move/presence");
    ASSERT_EQ(removals.size(), 1u) << home.log();
    EXPECT_EQ(json::parse(removals[0].body), json({{"clientId", kClient}}));
    EXPECT_TRUE(removals[0].header("authorization").value_or("").starts_with("Bearer dev-session-"));
    EXPECT_EQ(removals[0].header("user-agent"), "velto-windows/0.1.0 recorder-test");
    EXPECT_TRUE(home.log_has("Your velto: the server no longer counts this PC as a key holder")) << home.log();
    EXPECT_EQ(read_text(home.data() / vm::kProvenFile), "proven other A1B2C3D4E5F6 1111111111111111\n");

    // Another PC of the person now finds nobody holding the key.
    const auto asked = other_pc.report_presence(*vm::presence_body(
        "22222222-2222-4222-8222-222222222222", "other PC", std::vector{vm::presence_entry("device-A1B2C3D4E5F6")}));
    ASSERT_TRUE(asked);
    const auto reading = vm::parse_presence_answer(asked->status, asked->body);
    ASSERT_EQ(reading.kind, vm::PresenceReading::Kind::Answer);
    EXPECT_EQ(reading.answer.veltos.at(0).where, vm::KeyPlace::Nowhere);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::recorder_presence_test
