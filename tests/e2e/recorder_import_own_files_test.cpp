// The real velto's import over a simulated recorder, where the import's own state would once have
// stopped or split it: own files that do not read (a link at removed.txt, a line of ledger.txt that
// is not UTF-8) are set aside and the import goes on, and the Your velto rows say so once; a
// recording of three takes whose middle one cannot be opened goes up as one note of the two others
// once its wait is over; a take kept on a PC that never sees its recorder again goes up once
// this PC ran velto long enough without it, offering Try again and Remove meanwhile; and a take
// removed meanwhile stays removed when the ledger no longer reads.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/store/file_ops.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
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
namespace recorder_import_own_files_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

constexpr const char* kFirst = "REC_20261219093000.opus";
constexpr const char* kMiddle = "REC_20261219093100.opus";
constexpr const char* kLast = "REC_20261219093200.opus";

// The recorder files of each note with audio, sorted, one list a note.
std::vector<std::vector<std::string>> notes_with_audio(dev_service::DevService& service) {
    // The session of velto's uploads; the service's record keeps only its last requests, so a long
    // run may hold only velto's later looks at the notes.
    auto tokens = service.loopback().bearer_tokens_to("POST", "/v1/recordings");
    if (tokens.empty()) tokens = service.loopback().bearer_tokens_to("GET", "/v1/recordings");
    if (tokens.empty()) return {};
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.back()}};
    const auto listed = client.Get("/v1/recordings?limit=100", auth);
    if (!listed || listed->status != 200) return {};
    std::vector<std::vector<std::string>> notes;
    for (const auto& item : json::parse(listed->body).value("items", json::array())) {
        if (!item.value("hasAudio", false)) continue;
        const auto detail = client.Get("/v1/recordings/" + item["id"].get<std::string>(), auth);
        if (!detail || detail->status != 200) return {};
        std::vector<std::string> files;
        for (const auto& f : json::parse(detail->body).value("sourceDeviceFileIds", json::array()))
            files.push_back(f.get<std::string>());
        std::sort(files.begin(), files.end());
        notes.push_back(std::move(files));
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

std::string in_record(const std::string& name) { return "RECORD/" + name; }

class RecorderImportOwnFiles : public ::testing::Test {
protected:
    RecorderImportOwnFiles() { on_dev_service(home, service); }

    fs::path folder() const { return vi::import_folder(home.data(), dev_service::kPersonId); }
    fs::path card() const { return fs::path(home.env.at("VELTO_SIM_RECORDERS")) / id / "files" / "RECORD"; }

    // velto started, Ann signed in; the first start places the recorder and links it from the page.
    ::testing::AssertionResult start() {
        velto = std::make_unique<ChildProcess>(velto_binary(), std::vector<std::string>{}, home.env);
        shell = std::make_unique<DevShellClient>(*velto);
        if (!up_and_signed_in(service, home, *shell)) return ::testing::AssertionFailure() << "not signed in";
        if (!id.empty()) return ::testing::AssertionSuccess();
        id = place_recorder(*shell);
        if (id.empty()) return ::testing::AssertionFailure() << "no recorder placed";
        return linked_from_page(service, home, *shell, id);
    }
    ::testing::AssertionResult quit() {
        if (shell->control("POST", "/shell/tray/menu/quit").status != 200)
            return ::testing::AssertionFailure() << "no quit";
        if (velto->wait() != 0) return ::testing::AssertionFailure() << "velto did not end well\n" << home.log();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult automatic(bool on) {
        const auto set = shell->invoke("home", "velto_import_set_automatic", {{"on", on}}).body;
        if (set != json({{"ok", on}})) return ::testing::AssertionFailure() << set.dump();
        return ::testing::AssertionSuccess();
    }
    // A recording with audio in it, or a file of bytes no PC's key opens.
    ::testing::AssertionResult recording(const std::string& name, double pitch) {
        const auto made = shell->control(
            "POST", fmt::format("/shell/recorders/{}/recordings?dir=RECORD&name={}", id, name), tone_wav(2, pitch));
        if (made.status != 201) return ::testing::AssertionFailure() << made.body.dump();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult unopenable(const std::string& name) {
        const auto put =
            shell->control("POST", fmt::format("/shell/recorders/{}/files?dir=RECORD&name={}&seconds=2", id, name),
                           std::string(4000, '\x5a'));
        if (put.status != 200) return ::testing::AssertionFailure() << put.status << " " << put.body.dump();
        return ::testing::AssertionSuccess();
    }
    void write_group(const vi::TakeGroup& group) {
        ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), folder() / vi::kTakeGroupsFile, {group}));
    }
    // A paused recording's takes on the recorder (the middle one no PC's key opens, a last one when
    // asked for), its group written with nothing waited yet, and the import on: the takes that are
    // here wait, queued, for the one that may still come.
    ::testing::AssertionResult takes_waiting(bool with_last) {
        std::vector<std::string> names{kFirst, kMiddle};
        if (with_last) names.push_back(kLast);
        if (auto off = automatic(false); !off) return off;
        if (auto made = recording(kFirst, 0.02); !made) return made;
        if (auto made = unopenable(kMiddle); !made) return made;
        if (with_last)
            if (auto made = recording(kLast, 0.03); !made) return made;
        write_group({names, 0, 0});
        if (auto on = automatic(true); !on) return on;
        const bool waiting = eventually(
            [&] {
                const auto states = row_states();
                return states.size() == names.size() && states.at(kFirst) == vi::RowState::Queued &&
                       states.at(kMiddle) == vi::RowState::CouldNotOpen &&
                       (!with_last || states.at(kLast) == vi::RowState::Queued);
            },
            120s);
        if (!waiting) return ::testing::AssertionFailure() << "the takes do not wait\n" << home.log();
        return ::testing::AssertionSuccess();
    }
    json row_views() {
        const auto answer = shell->invoke("home", "velto_import_rows", {{"workspace", nullptr}}).body;
        return answer.value("ok", json::object());
    }
    std::map<std::string, vi::RowState> row_states() {
        std::map<std::string, vi::RowState> out;
        for (const auto& r : import_rows_in(folder())) out[r.name] = r.state;
        return out;
    }
    std::size_t set_aside_beside(const std::string& file) {
        std::size_t n = 0;
        for (const auto& name : names_in(folder()))
            if (name.starts_with(file + ".unreadable-")) ++n;
        return n;
    }

    dev_service::DevService service;
    VeltoHome home;
    std::string id;
    std::unique_ptr<ChildProcess> velto;
    std::unique_ptr<DevShellClient> shell;
};

TEST_F(RecorderImportOwnFiles, OwnFilesThatDoNotReadAreSetAsideTheImportGoesOnAndThePageSaysSoOnce) {
    // Before the first start: a link to a file of the person's at removed.txt, and a ledger with a
    // line that is not UTF-8.
    fs::create_directories(folder());
    const auto persons = home.data().parent_path() / "persons-notes.txt";
    test::write_text(persons, "the person's own\n");
    fs::create_symlink(persons, folder() / vi::kRemovedFile);
    test::write_text(folder() / vi::kLedgerFile, "a-key-of-before\n\xff\xfe\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(recording(kFirst, 0.02));
    ASSERT_TRUE(recording(kLast, 0.03));
    const std::vector<std::vector<std::string>> each_alone = {{in_record(kFirst)}, {in_record(kLast)}};
    EXPECT_TRUE(eventually([&] { return notes_with_audio(service) == each_alone; }, 120s)) << home.log();
    // Both are set aside with their bytes, once; the person's file is untouched.
    EXPECT_EQ(set_aside_beside(std::string(vi::kRemovedFile)), 1u);
    EXPECT_EQ(set_aside_beside(std::string(vi::kLedgerFile)), 1u);
    EXPECT_EQ(test::read_text(persons), "the person's own\n");
    EXPECT_FALSE(home.log_has("the ledger could not be read")) << home.log();
    EXPECT_FALSE(home.log_has("a row change did not reach the disk")) << home.log();
    // The page is told once.
    EXPECT_EQ(row_views().value("setAside", false), true);
    EXPECT_EQ(row_views().value("setAside", true), false);
    EXPECT_TRUE(quit());
}

TEST_F(RecorderImportOwnFiles, ThreeTakesWhoseMiddleOneCannotBeOpenedGoUpAsOneNoteOnceTheWaitIsOver) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(automatic(false));
    ASSERT_TRUE(recording(kFirst, 0.02));
    ASSERT_TRUE(unopenable(kMiddle));
    ASSERT_TRUE(recording(kLast, 0.03));
    // A paused recording whose wait for its takes is over (the hour of linked time passed).
    write_group({{kFirst, kMiddle, kLast}, 0, vi::kJoinWindowMs});
    ASSERT_TRUE(automatic(true));
    const std::vector<std::vector<std::string>> one_note = {{in_record(kFirst), in_record(kLast)}};
    EXPECT_TRUE(eventually([&] { return notes_with_audio(service) == one_note; }, 120s))
        << json(notes_with_audio(service)).dump() << home.log();
    EXPECT_EQ(row_states().at(kMiddle), vi::RowState::CouldNotOpen);
    EXPECT_TRUE(quit());
    EXPECT_EQ(notes_with_audio(service), one_note);
}

TEST_F(RecorderImportOwnFiles, ATakeKeptOnAPcThatNeverSeesItsRecorderAgainGoesUpOnThisPcsOwnTime) {
    ASSERT_TRUE(start());
    // The first take is kept and waits for the second, which may still come (Try again); the
    // person may send it as it is, or remove it.
    ASSERT_TRUE(takes_waiting(false));
    bool offered = false;
    for (const auto& r : row_views().value("rows", json::array()))
        if (r.value("state", "") == "queued") offered = r.value("tryAgain", false) && r.value("remove", false);
    EXPECT_TRUE(offered) << row_views().dump();
    EXPECT_TRUE(notes_with_audio(service).empty());
    // The recorder goes out of reach for good; this PC has run velto for nearly a day without it.
    const auto away =
        shell->control("POST", fmt::format("/shell/recorders/{}/nearby", id), json({{"nearby", false}}).dump());
    ASSERT_EQ(away.status, 200) << away.body.dump();
    ASSERT_TRUE(quit());
    auto groups = vi::read_take_groups(core::store::real_file_ops(), folder() / vi::kTakeGroupsFile).value();
    ASSERT_EQ(groups.size(), 1u);
    groups[0].alone_ms = vi::kAloneWindowMs - 60'000;
    write_group(groups[0]);
    ASSERT_TRUE(start());
    (void)row_views();  // the home page's first look starts the import's timer
    const std::vector<std::vector<std::string>> alone = {{in_record(kFirst)}};
    EXPECT_TRUE(eventually([&] { return notes_with_audio(service) == alone; }, 180s))
        << json(notes_with_audio(service)).dump() << home.log();
    EXPECT_TRUE(quit());
}

// A take removed while it waited for the others stays removed when the ledger that holds its key
// no longer reads (a folder in its place): its key comes back from the ledger's copy, so the file
// still on the recorder does not come back as a note of its own.
TEST_F(RecorderImportOwnFiles, ARemovedTakeStaysRemovedWhenTheLedgerNoLongerReads) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(takes_waiting(true));
    std::string first_id;
    for (const auto& r : import_rows_in(folder()))
        if (r.name == kFirst) first_id = r.id;
    const auto removed = shell->invoke("home", "velto_import_remove", {{"id", first_id}, {"confirmed", true}}).body;
    ASSERT_EQ(removed, json({{"ok", nullptr}})) << removed.dump();
    ASSERT_TRUE(eventually([&] { return !row_states().contains(kFirst); }, 60s)) << home.log();
    ASSERT_TRUE(quit());
    // A folder takes the ledger's place; the paused recording's wait is over.
    fs::remove(folder() / vi::kLedgerFile);
    fs::create_directories(folder() / vi::kLedgerFile / "inside");
    auto groups = vi::read_take_groups(core::store::real_file_ops(), folder() / vi::kTakeGroupsFile).value();
    ASSERT_EQ(groups.size(), 1u);
    groups[0].waited_ms = vi::kJoinWindowMs;
    write_group(groups[0]);
    const auto listings = [&] { return home.log_count("velto import: the velto lists"); };
    const auto before = listings();
    ASSERT_TRUE(start());
    (void)row_views();
    const std::vector<std::vector<std::string>> last_alone = {{in_record(kLast)}};
    EXPECT_TRUE(eventually([&] { return notes_with_audio(service) == last_alone && listings() > before; }, 120s))
        << json(notes_with_audio(service)).dump() << home.log();
    // The recorder was listed since the start, and the removed take it still holds got no row.
    EXPECT_FALSE(row_states().contains(kFirst)) << home.log();
    EXPECT_EQ(set_aside_beside(std::string(vi::kLedgerFile)), 1u);
    EXPECT_TRUE(quit());
    EXPECT_EQ(notes_with_audio(service), last_alone);
}

}  // namespace
}  // namespace recorder_import_own_files_test
}  // namespace velto::test
