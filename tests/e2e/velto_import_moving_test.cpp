// One recorder, two PCs of Ann, while the first copies: two real veltos (PC-A and PC-B, their own
// data folders) meet one simulated recorder and one development service. A links the recorder and
// gives its key to B; the recorder's link carries file bytes slowly, so A's copying of three
// recordings takes a while. While the second is being copied the home page's look reports how far
// the copying has come; then B asks the holder to let go and A lets go at once: the recording being
// copied is thrown away and waits, the third is never begun, the first stays kept, and the
// recorder's files are byte for byte as they were.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "core/sealed_audio/sealed_audio.h"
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

namespace velto::test::velto_import_moving_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace vi = core::velto_import;

// The recorder's link carries this many file bytes a second: a recording of n seconds (40-byte
// frames every 20 ms) takes about n seconds to copy.
constexpr int kPace = 2000;

void prepare(VeltoHome& home, dev_service::DevService& service, const TempDir& sim, const std::string& name) {
    one_of_anns_pcs(home, service, sim, name);
    home.env["VELTO_RECORDER_IMPORT_UPLOAD"] = "0";
}

std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The person's rows by file name, with their states.
std::map<std::string, vi::RowState> row_states(const std::filesystem::path& folder) {
    std::map<std::string, vi::RowState> out;
    for (const auto& r : import_rows_in(folder)) out[r.name] = r.state;
    return out;
}

// The person's rows by file name as the home page is shown them (a copy under way is held in
// memory and reaches rows.json with the pass's next save).
std::map<std::string, vi::RowState> shown_states(DevShellClient& shell, const std::string& recorder,
                                                 const std::vector<std::pair<std::string, int>>& takes) {
    std::map<std::string, vi::RowState> out;
    const auto view = shell.invoke("home", "velto_import_rows", {{"workspace", nullptr}});
    if (view.status != 200 || !view.body.contains("ok")) return out;
    for (const auto& row : view.body["ok"].value("rows", json::array()))
        for (const auto& [name, seconds] : takes)
            if (row.value("id", "") == vi::row_id(dev_service::kPersonId, recorder, "RECORD", name))
                if (const auto state = vi::state_from_name(row.value("state", ""))) out[name] = *state;
    return out;
}

std::string rows_text(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(folder / vi::kRowsFile, ec) ? read_file_text(folder / vi::kRowsFile) : "(none)";
}

// Every file under the recorder's folder with its bytes.
std::map<std::string, std::string> recorder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().parent_path().parent_path().filename() == "files")
            out[e.path().lexically_relative(folder).string()] = read_file_text(e.path());
    return out;
}

TEST(VeltoImportMoving, TheHomeLookReportsTheCopyAndALetGoMidCopyStopsThePass) {
    dev_service::DevService service;
    TempDir sim("velto-sim-recorders");
    VeltoHome home_a;
    VeltoHome home_b;
    prepare(home_a, service, sim, "PC-A");
    prepare(home_b, service, sim, "PC-B");
    ChildProcess velto_a(velto_binary(), {}, home_a.env);
    DevShellClient a(velto_a);
    ASSERT_TRUE(up_and_signed_in(service, home_a, a));
    // The web window loads the hand-over page as soon as velto opens it and follows its redirect
    // to the web application: from then on the window is known to show Ann's account.
    ASSERT_TRUE(eventually([&] {
        const auto url = a.control("GET", "/shell/window/velto/webview").body.value("url", "");
        return url.starts_with(service.web_base_url() + "/") &&
               !url.starts_with(service.web_base_url() + "/sign-in/app-handover");
    })) << home_a.log();
    ASSERT_EQ(
        a.control("POST", "/shell/window/velto/navigate", json{{"url", service.web_base_url() + "/"}}.dump()).body,
        json({{"allowed", true}}));
    ChildProcess velto_b(velto_binary(), {}, home_b.env);
    DevShellClient b(velto_b);
    ASSERT_TRUE(up_and_signed_in(service, home_b, b));

    const std::string id = place_recorder(a);
    ASSERT_FALSE(id.empty());

    // A: set up and linked from the Your velto page; the service counts A as the holder.
    ASSERT_TRUE(linked_from_page(service, home_a, a, id));
    ASSERT_TRUE(service_page_shows(service, "PC-A (windows)", 30s)) << service_page(service) << home_a.log();

    // The key goes to B through the recorder test pages, and B's list of recorders names it.
    ASSERT_TRUE(give_key_by_test_pages(a, home_a, b, home_b, id));

    // A slow link, then three recordings: a short one, a long one, a short one.
    const std::string base = "/shell/recorders/" + id;
    const auto paced = a.control("POST", base + "/faults", json({{"pace", kPace}}).dump());
    ASSERT_EQ(paced.status, 200) << paced.body.dump();
    ASSERT_EQ(paced.body["faults"]["pace"], kPace);
    const std::vector<std::pair<std::string, int>> takes = {
        {"REC_20261219093000.opus", 3}, {"REC_20261219093100.opus", 120}, {"REC_20261219093200.opus", 3}};
    // Automatic import waits while the three are made, so that one pass finds all three: the
    // recorder is listed every few seconds, and making the long one takes a while.
    EXPECT_EQ(a.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const auto made = a.control("POST", base + "/recordings?dir=RECORD&name=" + takes[i].first,
                                    tone_wav(takes[i].second, 0.03 + 0.01 * static_cast<double>(i)));
        ASSERT_EQ(made.status, 201) << made.body.dump();
    }
    const auto before = recorder_files(sim.path() / id);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(a.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));

    // A copies them in name order: the first is kept, then the second is on its way. The home
    // page's look (from the web application's window, which shows Ann's own account) reports the
    // second of three.
    const auto folder = vi::import_folder(home_a.data(), dev_service::kPersonId);
    const json from_web = {{"origin", service.web_base_url()}, {"args", json::object()}};
    (void)a.control("POST", "/shell/window/velto/invoke/sync_velto_from_home", from_web.dump());
    ASSERT_TRUE(eventually(
        [&] {
            const auto rows = shown_states(a, id, takes);
            return rows.contains(takes[1].first) && rows.at(takes[1].first) == vi::RowState::Copying;
        },
        60s))
        << rows_text(folder) << home_a.log();
    EXPECT_EQ(shown_states(a, id, takes)[takes[0].first], vi::RowState::KeptOnPc) << rows_text(folder);
    // The look answers the pass under way: the second of three.
    json look;
    EXPECT_TRUE(eventually(
        [&] {
            const auto reply = a.control("POST", "/shell/window/velto/invoke/sync_velto_from_home", from_web.dump());
            look = reply.body;
            return reply.status == 200 && look == json({{"ok", {{"importing", 3}, {"current", 2}}}});
        },
        20s))
        << look.dump() << home_a.log();

    // B: the recorder is elsewhere, on PC-A. B asks the holder to let go; A lets go.
    ASSERT_TRUE(open_your_velto(service, b)) << home_b.log();
    const auto where = b.invoke("your-velto", "velto_move_state", {{"fresh", true}}).body;
    ASSERT_EQ(where["ok"][0].value("state", ""), "elsewhere") << where.dump() << home_b.log();
    const auto asked = b.invoke("your-velto", "velto_move_ask", {{"mac12", id}}).body;
    EXPECT_EQ(asked, json({{"ok", "released"}})) << asked.dump() << home_a.log() << home_b.log();
    ASSERT_TRUE(eventually([&] { return home_a.log_has("Your velto: let go for another device of the person"); }))
        << home_a.log();

    // A's pass stopped: the copy under way was thrown away and waits, the third was never begun,
    // and nothing comes after (the retry timer looks again every 10 s).
    EXPECT_TRUE(eventually([&] {
        return home_a.log_has("velto import: the velto is let go: the copy that was coming is thrown away and waits");
    })) << home_a.log();
    EXPECT_TRUE(eventually([&] {
        const auto rows = row_states(folder);
        return rows.contains(takes[1].first) && rows.at(takes[1].first) == vi::RowState::WaitsForVelto;
    })) << rows_text(folder);
    std::this_thread::sleep_for(12s);
    const auto after_rows = row_states(folder);
    EXPECT_EQ(after_rows, (std::map<std::string, vi::RowState>{{takes[0].first, vi::RowState::KeptOnPc},
                                                               {takes[1].first, vi::RowState::WaitsForVelto}}))
        << rows_text(folder) << home_a.log();
    const auto idle = a.control("POST", "/shell/window/velto/invoke/sync_velto_from_home", from_web.dump());
    EXPECT_EQ(idle.body, json({{"ok", {{"importing", 0}, {"current", 0}}}})) << idle.body.dump();
    EXPECT_NE(a.invoke("your-velto", "velto_flow_link", json::object()).body["ok"][0].value("phase", ""), "connected")
        << home_a.log();

    // Nothing on the recorder changed.
    const auto after = recorder_files(sim.path() / id);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name;

    EXPECT_EQ(a.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(b.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto_a.wait(), 0);
    EXPECT_EQ(velto_b.wait(), 0);
}

}  // namespace
}  // namespace velto::test::velto_import_moving_test
