// A paused recording, one recorder, two PCs of Ann (two real veltos with their own data folders,
// one simulated recorder, one development service), remove once saved off so that the recorder
// keeps every file: PC-A makes the recording and is killed inside its joined upload (right after
// the account answered, after the save's records of what may leave, after its rows, after the save
// with its take group kept, inside the group's drop); PC-B,
// which has no take group for it, then takes the recorder and imports what it finds; PC-A starts
// again after it and ends its upload. Each take is in exactly one note, the one PC-A made, every
// time.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/recorder_takes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_import_second_pc_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

constexpr const char* kLinked = "Your velto: on the new link it is not recording";

std::size_t times_in_log(const VeltoHome& home, const std::string& line) {
    const auto log = home.log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

// The recorder linked on this PC in this run (`linked_before`: the times the log said so before
// it): by itself, or picked from a scan on the Your velto page after the other PC had it.
::testing::AssertionResult linked_here(dev_service::DevService& service, VeltoHome& home, DevShellClient& shell,
                                       const std::string& id, std::size_t linked_before) {
    const auto linked = [&] { return times_in_log(home, kLinked) > linked_before; };
    if (eventually(linked, 15s)) return ::testing::AssertionSuccess();
    if (!open_your_velto(service, shell)) return ::testing::AssertionFailure() << "no Your velto page\n" << home.log();
    if (shell.invoke("your-velto", "velto_scan", json::object()).status != 200)
        return ::testing::AssertionFailure() << "no scan\n" << home.log();
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    if (!eventually(linked)) return ::testing::AssertionFailure() << picked.dump() << "\n" << home.log();
    return ::testing::AssertionSuccess();
}

// Whether the PC is done with each of the files: their keys are in its ledger.
bool done_with(const fs::path& folder, const std::string& recorder, const std::vector<std::string>& names) {
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder / vi::kLedgerFile);
    if (!ledger) return false;
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return ledger->keys.contains(vi::take_key(dev_service::kPersonId, recorder, "RECORD", name));
    });
}

TEST(RecorderImportSecondPc, AfterAKillInsideAJoinedUploadTheOtherPcMakesNoSecondNote) {
    dev_service::DevService service;
    TempDir sim("velto-sim-recorders");
    VeltoHome home_a;
    VeltoHome home_b;
    one_of_anns_pcs(home_a, service, sim, "PC-A");
    one_of_anns_pcs(home_b, service, sim, "PC-B");
    const auto folder_a = vi::import_folder(home_a.data(), dev_service::kPersonId);
    const auto folder_b = vi::import_folder(home_b.data(), dev_service::kPersonId);
    std::string id;
    const auto card = [&] { return sim.path() / id / "files" / "RECORD"; };

    // A sets the recorder up and gives its key to B, as the README's two-PC road does.
    {
        ChildProcess velto_a(velto_binary(), {}, home_a.env);
        DevShellClient a(velto_a);
        ASSERT_TRUE(up_and_signed_in(service, home_a, a));
        id = place_recorder(a);
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(linked_from_page(service, home_a, a, id));
        ChildProcess velto_b(velto_binary(), {}, home_b.env);
        DevShellClient b(velto_b);
        ASSERT_TRUE(up_and_signed_in(service, home_b, b));
        ASSERT_TRUE(give_key_by_test_pages(a, home_a, b, home_b, id));
        EXPECT_EQ(b.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto_b.wait(), 0);
        EXPECT_EQ(a.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto_a.wait(), 0);
    }

    std::map<std::string, int> expected;
    std::size_t nth = 0;
    for (const std::string hold : {"uploaded", "leaving", "rows", "joined", "group-drop"}) {
        SCOPED_TRACE(hold);
        // A: a paused recording, killed inside its joined upload.
        std::vector<std::string> takes;
        {
            home_a.env["VELTO_TEST_IMPORT_HOLD"] = hold;
            const auto linked_before = times_in_log(home_a, kLinked);
            ChildProcess velto_a(velto_binary(), {}, home_a.env);
            DevShellClient a(velto_a);
            ASSERT_TRUE(up_and_signed_in(service, home_a, a));
            ASSERT_TRUE(linked_here(service, home_a, a, id, linked_before));
            const auto before = names_in(card());
            ASSERT_TRUE(paused_recording(a, home_a, id, card(), ++nth));
            for (const auto& name : names_in(card()))
                if (std::find(before.begin(), before.end(), name) == before.end()) takes.push_back(name);
            ASSERT_EQ(takes.size(), 2u);
            ASSERT_TRUE(
                eventually([&] { return home_a.log_has("velto import: held at " + hold + " for a test"); }, 120s))
                << home_a.log();
            ASSERT_TRUE(velto_a.kill_now());
            EXPECT_EQ(velto_a.wait(), 128 + SIGKILL);
        }
        for (const auto& t : takes) expected["RECORD/" + t] = 1;
        // B has no take group for it: it takes the recorder and is done with both takes.
        {
            const auto linked_before = times_in_log(home_b, kLinked);
            ChildProcess velto_b(velto_binary(), {}, home_b.env);
            DevShellClient b(velto_b);
            ASSERT_TRUE(up_and_signed_in(service, home_b, b));
            ASSERT_TRUE(linked_here(service, home_b, b, id, linked_before));
            ASSERT_TRUE(eventually([&] { return done_with(folder_b, id, takes); }, 120s))
                << fmt::format("{}", fmt::join(takes, " ")) << "\n"
                << fmt::format("{}", fmt::join(names_in(card()), " ")) << "\n"
                << read_text(folder_b / vi::kLedgerFile) << home_a.log() << home_b.log();
            EXPECT_EQ(files_in_notes(service), expected) << home_b.log();
            EXPECT_EQ(b.control("POST", "/shell/tray/menu/quit").status, 200);
            EXPECT_EQ(velto_b.wait(), 0);
        }
        // A again, to the end of its upload: still one note.
        {
            home_a.env.erase("VELTO_TEST_IMPORT_HOLD");
            const auto linked_before = times_in_log(home_a, kLinked);
            ChildProcess velto_a(velto_binary(), {}, home_a.env);
            DevShellClient a(velto_a);
            ASSERT_TRUE(up_and_signed_in(service, home_a, a));
            ASSERT_TRUE(linked_here(service, home_a, a, id, linked_before));
            ASSERT_TRUE(eventually(
                [&] {
                    const auto groups =
                        vi::read_take_groups(core::store::real_file_ops(), folder_a / vi::kTakeGroupsFile);
                    return done_with(folder_a, id, takes) && groups && groups->empty();
                },
                120s))
                << home_a.log();
            EXPECT_EQ(files_in_notes(service), expected) << home_a.log();
            EXPECT_EQ(a.control("POST", "/shell/tray/menu/quit").status, 200);
            EXPECT_EQ(velto_a.wait(), 0);
        }
    }
}

}  // namespace
}  // namespace recorder_import_second_pc_test
}  // namespace velto::test
