// The real velto at the size a year's recorder reaches, and after a row save that failed: Ann
// signed in, a simulated recorder set up and linked from the Your velto page.
//  - 5,000 small recordings on one recorder are all listed and become notes without a stall and
//    within 12 minutes, and velto.log grows by less than 1 MB on the way: one listing line per pass
//    and the line of each new note, no line per step of a copy that went well.
//  - A recording whose row cannot be saved (rows.json cannot be replaced) is not written into the
//    ledger: once the disk takes the rows again, the next pass copies it, it becomes a note and
//    leaves the recorder.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/velto_import/hold_points.h"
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
namespace recorder_import_many_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

std::uintmax_t log_size(const VeltoHome& home) {
    std::error_code ec;
    const auto size = fs::file_size(home.data() / "velto.log", ec);
    return ec ? 0 : size;
}

TEST(RecorderImportMany, FiveThousandRecordingsAreAllListedAndBecomeNotesWithoutFloodingTheLog) {
    constexpr std::size_t kFiles = 5'000;
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    const std::string id = place_recorder(shell);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(linked_from_page(service, home, shell, id));

    // Automatic import waits while the card fills: one recording made for the recorder's owner,
    // its sealed file then laid on the card under 5,000 names (the recorder reads its card as it is).
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
    const std::string base = "/shell/recorders/" + id;
    const auto made = shell.control("POST", base + "/recordings?dir=RECORD&name=SEED.opus", tone_wav(1, 0.03));
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const auto card = sim / id / "files" / "RECORD";
    const auto sealed = read_text(card / "SEED.opus");
    fs::remove(card / "SEED.opus");
    for (std::size_t i = 0; i < kFiles; ++i) write_text(card / fmt::format("REC_{:05}.opus", i), sealed);
    ASSERT_EQ(recorder_file_count(sim / id), kFiles);

    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    const auto log_before = log_size(home);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));
    // The wait lasts as long as the import moves, within a whole bound: on a busy machine the pass
    // takes several times its 2 minutes (with a load of 30 on 13 cores, 485 s), so 12 minutes are
    // its limit (a test is given 15), and two minutes in which no row was added or changed its state
    // are a pass that stalled. The rows are read every 5 s: a read of 5,000 rows in this test's
    // build takes most of a second of a core, which velto would not have.
    using States = std::array<std::size_t, static_cast<std::size_t>(vi::RowState::Failed) + 1>;
    const auto saved = [](const States& states) { return states[static_cast<std::size_t>(vi::RowState::Saved)]; };
    States states{};
    auto last_move = std::chrono::steady_clock::now();
    const auto limit = began + scaled(std::chrono::minutes(12));
    while (saved(states) < kFiles && std::chrono::steady_clock::now() - last_move < scaled(120s) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5s);
        States now_states{};
        for (const auto& r : import_rows_in(folder)) ++now_states[static_cast<std::size_t>(r.state)];
        if (now_states != states) {
            states = now_states;
            last_move = std::chrono::steady_clock::now();
        }
    }
    const bool stalled = std::chrono::steady_clock::now() - last_move >= scaled(120s);
    ASSERT_EQ(saved(states), kFiles) << (stalled ? "two minutes without a row's move\n" : "12 minutes passed\n")
                                     << home.log().substr(home.log().size() > 20'000 ? home.log().size() - 20'000 : 0);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    std::cout << "5,000 recordings became notes in " << took.count() << " s; velto.log grew by "
              << (log_size(home) - log_before) << " bytes\n";

    EXPECT_TRUE(home.log_has("velto import: 5000 recording(s) to import")) << "one pass planned them all";
    EXPECT_TRUE(home.log_has("velto import: the velto lists 5000 recording(s)"));
    EXPECT_LT(log_size(home) - log_before, 1'000'000u);
    for (const auto& r : import_rows_in(folder)) EXPECT_TRUE(r.recording_id.has_value()) << r.name;
    // Each kept copy went once its note was made.
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(folder / vi::kAudioFolder))
        copies += e.path().extension() == ".velto-audio";
    EXPECT_EQ(copies, 0u);
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->keys.size(), kFiles);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST(RecorderImportMany, ARecordingWhoseRowWasNotSavedIsCopiedAgainAndLeavesTheRecorder) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    home.env["VELTO_TEST_IMPORT_FAIL"] = std::string(app::velto_import::kFailRowsWrite);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    std::string id;
    ASSERT_TRUE(linked_removing_once_saved(service, home, shell, id));
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));

    // rows.json cannot be replaced (the test build's refusal, for as long as its mark stands).
    fs::create_directories(folder);
    std::ofstream(folder / std::string(app::velto_import::kRefusedForTest)) << "";
    const std::string base = "/shell/recorders/" + id;
    const auto made =
        shell.control("POST", base + "/recordings?dir=RECORD&name=REC_20261219093000.opus", tone_wav(3, 0.03));
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));
    ASSERT_TRUE(eventually([&] { return home.log_has("velto import: the rows could not be saved"); }, 120s))
        << home.log();
    {
        const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder / vi::kLedgerFile);
        ASSERT_TRUE(ledger.has_value());
        EXPECT_TRUE(ledger->keys.empty()) << "a ledger key without its row strands the recording";
    }

    // The disk takes the rows again: the next pass copies it, it becomes a note and leaves.
    fs::remove(folder / std::string(app::velto_import::kRefusedForTest));
    ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::Saved) == 1; }, 180s)) << home.log();
    // The row is saved before the line that says so is written.
    EXPECT_TRUE(eventually([&] { return home.log_has("velto import: a recording became a note"); }, 30s)) << home.log();
    ASSERT_TRUE(eventually([&] { return recorder_file_count(sim / id) == 0; }, 120s)) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace recorder_import_many_test
}  // namespace velto::test
