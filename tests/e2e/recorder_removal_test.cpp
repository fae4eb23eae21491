// The real velto takes saved recordings off a linked recorder: Ann signed in, a simulated recorder
// set up and linked, remove once saved switched on and the question answered, three WAV recordings
// put on it. Every row ends saved, the service holds three recordings that came over Bluetooth,
// and the look after the uploads deletes the three from the recorder; after a restart the next
// look finds them gone and the leaving list empties.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/sealed_audio/sealed_audio.h"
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
namespace recorder_removal_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;

std::optional<std::vector<vi::Waiting>> leaving_in(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder / vi::kLeavingFile, ec)) return std::nullopt;
    auto list = vi::parse_waiting(read_text(folder / vi::kLeavingFile));
    if (!list) return std::nullopt;
    return *list;
}

json service_get(const dev_service::DevService& service, const std::string& path) {
    httplib::Client client(service.base_url());
    auto r = client.Get(path, {{"Authorization", "Bearer dev-session-removal-test"}});
    if (!r || r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
}

TEST(RecorderRemoval, SavedRecordingsLeaveTheRecorderOnceTheAccountHoldsThem) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const std::filesystem::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    std::string id;
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        id = place_recorder(shell);
        ASSERT_FALSE(id.empty());

        // Set up and linked from the Your velto page.
        ASSERT_TRUE(linked_from_page(service, home, shell, id));

        // Remove once saved, answered first. Automatic import waits while the recordings are put on
        // the recorder, so that one pass takes all three.
        EXPECT_EQ(shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body,
                  json({{"ok", true}}));
        EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
        const std::string base = "/shell/recorders/" + id;
        for (int i = 0; i < 3; ++i) {
            const auto made = shell.control(
                "POST", base + "/recordings?dir=RECORD&name=REC_2025121909300" + std::to_string(i) + ".opus",
                tone_wav(3 + i, 0.03 + 0.01 * i));
            ASSERT_EQ(made.status, 201) << made.body.dump();
        }
        ASSERT_EQ(recorder_file_count(sim / id), 3u);
        EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));

        ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::Saved) == 3; }, 120s))
            << (std::filesystem::exists(folder / vi::kRowsFile) ? read_text(folder / vi::kRowsFile) : "") << home.log();

        // The account holds three recordings that came over Bluetooth.
        std::size_t over_ble = 0;
        const auto notes = service_get(service, "/v1/recordings?limit=100");
        for (const auto& item : notes.value("items", json::array())) {
            if (!item.value("hasAudio", false)) continue;
            const auto detail = service_get(service, "/v1/recordings/" + item["id"].get<std::string>());
            over_ble += detail.value("importChannel", json()) == "recorder_ble" ? 1 : 0;
        }
        EXPECT_EQ(over_ble, 3u);

        // The look after the uploads takes them off the recorder.
        ASSERT_TRUE(eventually(
            [&] {
                return home.log_has("velto import: a look at the velto: 3 waiting, 3 asked to leave, 3 taken, 0 gone");
            },
            60s))
            << home.log();
        EXPECT_EQ(recorder_file_count(sim / id), 0u);
        const auto leaving = leaving_in(folder);
        ASSERT_TRUE(leaving.has_value());
        EXPECT_EQ(leaving->size(), 3u);
        for (const auto& w : *leaving) EXPECT_EQ(w.sent, 1u) << w.name;

        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // The next look, after the launch brought the recorder back, finds them gone.
    ChildProcess again(velto_binary(), {}, home.env);
    DevShellClient shell(again);
    ASSERT_TRUE(up_and_signed_in(service, home, shell, 2));
    ASSERT_TRUE(eventually(
        [&] {
            const auto list = leaving_in(folder);
            return list && list->empty();
        },
        90s))
        << home.log();
    // The look empties the list one entry at a time and writes its line after the last.
    EXPECT_TRUE(eventually([&] {
        return home.log_has("velto import: a look at the velto: 3 waiting, 0 asked to leave, 0 taken, 3 gone");
    })) << home.log();
    EXPECT_EQ(rows_in(folder, vi::RowState::Saved), 3u);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(again.wait(), 0);
}

}  // namespace
}  // namespace recorder_removal_test
}  // namespace velto::test
