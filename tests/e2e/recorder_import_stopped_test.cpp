// The real velto brings a recording home after a run that stopped mid-way through keeping it: the
// first run copies a recording off a linked simulated recorder and is killed; its files are left
// as a stop between the ledger's write and the row's change leaves them (the take key in the
// ledger, the row still copying). The next run copies the recording again, the account holds it
// as a note, and the look after the upload takes it off the recorder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_import_stopped_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;

std::size_t ledger_keys(const std::filesystem::path& folder) {
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder / vi::kLedgerFile);
    return ledger ? ledger->keys.size() : 0;
}

std::string rows_text(const std::filesystem::path& folder) {
    return std::filesystem::exists(folder / vi::kRowsFile) ? read_text(folder / vi::kRowsFile) : "";
}

TEST(RecorderImportStopped, ARecordingWhoseKeepingWasCutOffBecomesANoteAndLeavesTheRecorder) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const std::filesystem::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    const std::string name = "REC_20251219093000.opus";
    std::string id;
    {
        // Uploads off for this run, so that the kept copy waits on this PC.
        auto env = home.env;
        env["VELTO_RECORDER_IMPORT_UPLOAD"] = "0";
        ChildProcess velto(velto_binary(), {}, env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        id = place_recorder(shell);
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(linked_from_page(service, home, shell, id));
        EXPECT_EQ(shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body,
                  json({{"ok", true}}));
        const auto made =
            shell.control("POST", "/shell/recorders/" + id + "/recordings?dir=RECORD&name=" + name, tone_wav(3, 0.04));
        ASSERT_EQ(made.status, 201) << made.body.dump();
        ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::KeptOnPc) == 1; }, 90s))
            << rows_text(folder) << home.log();
        ASSERT_TRUE(velto.kill_now());
        (void)velto.wait();
    }

    // What a stop between the ledger's write and the row's change left in an earlier version,
    // which kept a copy's key in the ledger at once: the key is in the ledger, the row has not
    // moved on from copying.
    auto& ops = core::store::real_file_ops();
    EXPECT_EQ(ledger_keys(folder), 0u) << "a copy kept on this PC is not done with";
    test::write_text(folder / vi::kLedgerFile, vi::take_key(dev_service::kPersonId, id, "RECORD", name) + "\n");
    ASSERT_EQ(ledger_keys(folder), 1u);
    auto rows = import_rows_in(folder);
    ASSERT_EQ(rows.size(), 1u);
    rows[0].state = vi::RowState::Copying;
    rows[0].take_key.reset();
    ASSERT_FALSE(vi::Row::write_list(ops, folder / vi::kRowsFile, rows));
    ASSERT_EQ(recorder_file_count(sim / id), 1u);

    // The next run, uploads on: the launch brings the recorder back and the import goes on.
    ChildProcess again(velto_binary(), {}, home.env);
    DevShellClient shell(again);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::Saved) == 1; }, 120s))
        << rows_text(folder) << home.log();
    EXPECT_TRUE(eventually([&] { return home.log_has("velto import: a recording became a note"); })) << home.log();
    ASSERT_TRUE(eventually(
        [&] { return home.log_has("velto import: a look at the velto: 1 waiting, 1 asked to leave, 1 taken, 0 gone"); },
        90s))
        << home.log();
    EXPECT_EQ(recorder_file_count(sim / id), 0u);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(again.wait(), 0);
}

}  // namespace
}  // namespace recorder_import_stopped_test
}  // namespace velto::test
