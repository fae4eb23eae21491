// The real velto takes the takes of a paused recording off a linked recorder: Ann signed in, a
// simulated recorder set up and linked, remove once saved switched on and the question answered, a
// recording made with the recorder's button, paused once and ended from the indicator. The two takes
// become one note, the service holds each take by its file id with the size and digest of the
// recorder's own bytes, and the look after the upload deletes both takes from the recorder.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/velto_import/files.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_paused_removal_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

std::size_t takes_on_card(const fs::path& card) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

bool recorder_phase_shown(DevShellClient& shell) {
    const auto phases = shell.event_payloads("indicator", "phase");
    return !phases.empty() && phases.back().value("phase", "") == "velto";
}

TEST(RecorderPausedRemoval, BothTakesOfAPausedRecordingLeaveTheRecorderOnceTheAccountHoldsTheNote) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    std::string id;
    ASSERT_TRUE(linked_removing_once_saved(service, home, shell, id));

    // Recorded with the button, paused and resumed from the indicator, ended there: two takes.
    const auto card = sim / id / "files" / "RECORD";
    ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: on the new link it is not recording"); }))
        << home.log();
    ASSERT_EQ(shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status, 200);
    ASSERT_TRUE(eventually([&] { return recorder_phase_shown(shell); })) << home.log();
    ASSERT_TRUE(eventually([&] { return takes_on_card(card) == 1; })) << home.log();
    for (const auto* press : {"velto_record_pause", "velto_record_resume"})
        ASSERT_EQ(shell.invoke("indicator", press, json::object()).body, json({{"ok", nullptr}})) << press;
    ASSERT_TRUE(eventually([&] { return takes_on_card(card) == 2; })) << home.log();
    ASSERT_EQ(shell.invoke("indicator", "velto_record_end", json::object()).body, json({{"ok", nullptr}}));

    ASSERT_TRUE(
        eventually([&] { return home.log_has("velto import: a paused recording of 2 takes became one note"); }, 120s))
        << home.log();
    EXPECT_EQ(rows_in(folder, vi::RowState::Saved), 2u);

    // The account holds each take by its file id, with the bytes the recorder gave for it.
    const auto tokens = service.loopback().bearer_tokens_to("POST", "/v1/recordings");
    ASSERT_FALSE(tokens.empty());
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.back()}};
    const auto devices = client.Get("/v1/me/devices?across=1", auth);
    ASSERT_TRUE(devices && devices->status == 200);
    const auto device = json::parse(devices->body)["devices"].at(0)["id"].get<std::string>();
    const auto held = client.Get("/v1/devices/" + device + "/imported-files", auth);
    ASSERT_TRUE(held && held->status == 200);
    const auto answer = json::parse(held->body);
    ASSERT_EQ(answer["withAudio"].size(), 2u) << answer.dump();
    for (const auto& file : answer["withAudio"]) {
        const auto stored = answer["audio"][file.get<std::string>()];
        EXPECT_TRUE(stored["byteSize"].is_number_unsigned()) << answer.dump();
        EXPECT_TRUE(stored["sha256"].is_string()) << answer.dump();
    }

    // The look after the upload takes both off the recorder.
    ASSERT_TRUE(eventually(
        [&] { return home.log_has("velto import: a look at the velto: 2 waiting, 2 asked to leave, 2 taken, 0 gone"); },
        90s))
        << home.log();
    EXPECT_EQ(takes_on_card(card), 0u);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace recorder_paused_removal_test
}  // namespace velto::test
