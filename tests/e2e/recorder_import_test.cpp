// The real velto imports a linked recorder's recordings: Ann signed in, a simulated recorder set
// up and linked, three WAV recordings put on it. The rows pass copying and end keptOnPc (uploads
// are switched off for this run); each kept copy opens with the run's sealer to Ogg Opus that
// opusinfo accepts; the home page's import look answers; a recording made with the
// button while linked waits until it ends and is then copied; the recorder's files stay as they were.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/velto_import/keep.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "platform/linux/sealer.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_import_test {
namespace {

using nlohmann::json;
namespace vi = core::velto_import;

std::size_t kept_on_pc(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for (const auto& r : import_rows_in(folder)) n += r.state == vi::RowState::KeptOnPc;
    return n;
}

// Every file under the recorder's folder with its bytes.
std::map<std::string, std::string> recorder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().parent_path().parent_path().filename() == "files")
            out[e.path().lexically_relative(folder).string()] = read_text(e.path());
    return out;
}

// The kept copy's audio, opened record by record, each in its place of this copy; the first record
// names the recorder's bytes the copy was made of (into `recorder` when given).
std::optional<std::string> open_kept(const std::filesystem::path& path, const platform::Sealer& sealer,
                                     std::string* recorder = nullptr) {
    namespace sa = core::sealed_audio;
    const auto bytes = read_text(path);
    if (!bytes.starts_with(sa::kMagic) || !bytes.ends_with(sa::kEndMark)) return std::nullopt;
    std::vector<std::pair<std::size_t, sa::Header>> records;
    for (std::size_t at = 8; at + 8 < bytes.size();) {
        records.emplace_back(at, sa::read_header(std::string_view(bytes).substr(at, 8)));
        at += 8 + records.back().second.sealed;
    }
    std::string plain;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [at, h] = records[i];
        const auto place =
            sa::record_label(app::velto_import::import_audio_data(dev_service::kPersonId), sa::stream_key(path), i,
                             i + 1 == records.size() ? sa::IsLast::Yes : sa::IsLast::No);
        auto opened = sa::open_record(sealer, place, std::string_view(bytes).substr(at + 8, h.sealed), h.plain);
        if (!opened) return std::nullopt;
        if (i > 0)
            plain += *opened;
        else if (recorder)
            *recorder = *opened;
    }
    return plain;
}

TEST(RecorderImport, AnnsLinkedRecordersRecordingsAreKeptOnThisPc) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    home.env["VELTO_RECORDER_IMPORT_UPLOAD"] = "0";
    const std::filesystem::path sim = home.env.at("VELTO_SIM_RECORDERS");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    const std::string id = place_recorder(shell);
    ASSERT_FALSE(id.empty());

    // Set up and linked from the Your velto page.
    ASSERT_TRUE(linked_from_page(service, home, shell, id));

    // Three recordings on the recorder.
    const std::string base = "/shell/recorders/" + id;
    for (int i = 0; i < 3; ++i) {
        const auto made =
            shell.control("POST", base + "/recordings?dir=RECORD&name=REC_2026121909300" + std::to_string(i) + ".opus",
                          tone_wav(3 + i, 0.03 + 0.01 * i));
        ASSERT_EQ(made.status, 201) << made.body.dump();
    }
    const auto before = recorder_files(sim / id);
    ASSERT_EQ(before.size(), 3u);

    // The home page's look starts a pass and reports how far it has come.
    // The home page's look answers while the pass copies (its progress goes to the web
    // application's window only while that window is known to show Ann's own account).
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    const json from_web = {{"origin", service.web_base_url()}, {"args", json::object()}};
    const auto look = shell.control("POST", "/shell/window/velto/invoke/sync_velto_from_home", from_web.dump());
    ASSERT_EQ(look.status, 200) << look.body.dump();
    EXPECT_TRUE(look.body["ok"].contains("importing")) << look.body.dump();
    ASSERT_TRUE(eventually([&] { return kept_on_pc(folder) == 3; }, std::chrono::seconds(60)))
        << (std::filesystem::exists(folder / vi::kRowsFile) ? read_text(folder / vi::kRowsFile) : "") << home.log();
    EXPECT_TRUE(home.log_has(" recording(s) to import")) << home.log();

    platform::KeyFileSealer sealer(home.root() / "config" / "velto" / "sealer.key");
    const bool have_opusinfo = std::system("command -v opusinfo >/dev/null 2>&1") == 0;
    for (const auto& row : import_rows_in(folder)) {
        const auto copy = vi::kept_copy_path(folder, row.id);
        ASSERT_TRUE(copy.has_value());
        std::string recorder;
        const auto ogg = open_kept(*copy, sealer, &recorder);
        ASSERT_TRUE(ogg.has_value()) << row.name;
        EXPECT_TRUE(ogg->starts_with("OggS")) << row.name;
        // The copy names the recorder's own file as it came over the link (its size and digest), and
        // which file of which recorder it is, whole.
        const auto& file = before.at("files/RECORD/" + row.name);
        EXPECT_EQ(recorder, fmt::format("velto-recorder-bytes\n{}\n{}\n{}\nRECORD\n{}\n{}\n0", file.size(),
                                        vi::sha256_hex(file).second, row.mac12, row.name, file.size()))
            << row.name;
        if (!have_opusinfo) continue;
        const auto opus = home.root() / (row.name + ".opus");
        write_text(opus, *ogg);
        EXPECT_EQ(std::system(("opusinfo '" + opus.string() + "' >/dev/null 2>&1").c_str()), 0) << row.name;
    }

    // A recording made with the button while linked waits for its end, then is copied.
    ASSERT_EQ(shell.control("POST", base + "/recordings?take=next", tone_wav(2, 0.05)).status, 200);
    const auto started = shell.control("POST", base + "/button", R"({"press":"short"})");
    ASSERT_EQ(started.status, 200) << started.body.dump();
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EXPECT_EQ(import_rows_in(folder).size(), 3u) << "nothing is copied while the recorder records";
    ASSERT_EQ(shell.control("POST", base + "/button", R"({"press":"short"})").status, 200);
    ASSERT_TRUE(eventually([&] { return kept_on_pc(folder) == 4; }, std::chrono::seconds(40))) << home.log();

    // Nothing on the recorder changed.
    auto after = recorder_files(sim / id);
    EXPECT_EQ(after.size(), 4u);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace recorder_import_test
}  // namespace velto::test
