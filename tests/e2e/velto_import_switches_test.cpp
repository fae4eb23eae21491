// The recorder import's switches and rows on the real velto against the development service: Ann
// signed in, the rows of her import folder come back for the home window in the import's order,
// the switches read as the account holds them, remove once saved is asked about first while a
// recording waits to leave, and both switches are saved in the account.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/velto_home.h"

namespace velto::test::velto_import_switches_test {
namespace {

using nlohmann::json;
namespace vi = core::velto_import;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kRecorder = "A1B2C3D4E5F6";

vi::Row row_of(const std::string& name, vi::RowState state, std::uint64_t order) {
    vi::Row r;
    r.id = vi::row_id(kAnn, kRecorder, "RECORD", name);
    r.owner = kAnn;
    r.mac12 = kRecorder;
    r.dir = "RECORD";
    r.name = name;
    r.stamp = vi::stamp_from_name(name);
    r.state = state;
    r.order = order;
    return r;
}

TEST(VeltoImportSwitches, AnnSeesHerRowsAndSetsBothSwitchesAskedFirst) {
    dev_service::DevService service;
    VeltoHome home;
    home.use_service(service.base_url());
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));

    auto& ops = core::store::real_file_ops();
    const auto folder = vi::import_folder(home.data(), kAnn);
    const auto later = row_of("REC_20250314_101500.opus", vi::RowState::Failed, 2);
    const auto first = row_of("REC_20250314_091500.opus", vi::RowState::Queued, 1);
    ASSERT_FALSE(vi::Row::write_list(ops, folder / "rows.json", {later, first}));
    ASSERT_FALSE(vi::Waiting::write_list(
        ops, folder / "leaving.json",
        {{kAnn, kRecorder, "RECORD", "REC_20250313_101500.opus", 10, std::string(64, 'a'), 60, 0}}));

    const auto rows = shell.invoke("home", "velto_import_rows", {{"workspace", nullptr}});
    ASSERT_EQ(rows.status, 200) << rows.body.dump() << home.log();
    ASSERT_EQ(rows.body["ok"]["shown"], true);
    ASSERT_EQ(rows.body["ok"]["rows"].size(), 2u);
    EXPECT_EQ(rows.body["ok"]["rows"][0]["id"], first.id);
    EXPECT_EQ(rows.body["ok"]["rows"][1]["state"], "failed");
    EXPECT_EQ(rows.body["ok"]["rows"][1]["tryAgain"], true);

    EXPECT_EQ(shell.invoke("home", "velto_import_automatic", json::object()).body["ok"],
              json({{"shown", true},
                    {"on", true},
                    {"removeOnceSaved", true},
                    {"removeWaiting", 1},
                    {"removeAnswered", false}}))
        << home.log();
    EXPECT_EQ(shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", false}}).body,
              json({{"error", "ask first"}}));
    EXPECT_TRUE(service.loopback().requests_to("PATCH", "/v1/me/preferences").empty());
    EXPECT_EQ(shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body,
              json({{"ok", true}}));
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
    EXPECT_EQ(shell.invoke("home", "velto_import_automatic", json::object()).body["ok"],
              json({{"shown", true},
                    {"on", false},
                    {"removeOnceSaved", true},
                    {"removeWaiting", 1},
                    {"removeAnswered", true}}));
    EXPECT_TRUE(vi::read_json_flag(ops, folder / "leaving-answered.json"));
    EXPECT_TRUE(shell.invoke("home", "velto_import_set_automatic", {{"on", "yes"}}).body.contains("error"));
}

}  // namespace
}  // namespace velto::test::velto_import_switches_test
