// The real velto among links and special files a person (or anyone) put at its names. A first run
// (start, sign-in, a dictation, a meeting, sign-out, a second sign-in, quit) shows that every name
// velto writes is in the door's list of names (core/store/velto_names.h); then, in a fresh data
// folder, each name of that list is planted with a link to a file or folder of the person's own,
// the folders at one depth at a time, and the same run is made: every file of the person's keeps
// its bytes and its mode. Last, a FIFO or a link to /dev/zero at every file of the list: the start
// holds on none of them and the tray's quit ends the run within 5 s. The same for the names of the recorder
// import (a paused recording from a simulated recorder), and for the log and the settings, which
// the first test drives the run by.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/base/atomic_file.h"
#include "core/store/file_ops.h"
#include "core/store/velto_names.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "dev_service/dev_service.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/recorder_takes.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::planted_links_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct Kept {
    std::string bytes;
    fs::perms mode;
};

class PlantedLinksTest : public SignedInRun {
protected:
    PlantedLinksTest() : SignedInRun("see you on wednesday") {
        service.on("POST", "/v1/me/sessions/current/sign-out", ScriptedResponse::json(204, ""));
    }

    void configure() {
        fs::create_directories(data());
        // Written by the test, as a person's settings would be: no link, so the run dictates.
        settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    }

    // Start, sign-in, a dictation, a meeting, sign-out and quit; `strict` asks each step to come
    // through (the run among links goes on whatever its steps find).
    void one_run(bool strict) {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        if (HasFatalFailure()) return;
        const std::size_t ends = count_in_log("indicator: done");
        dictate(shell, "see you on wednesday");
        if (strict) {
            ASSERT_TRUE(eventually([&] { return count_in_log("indicator: done") > ends; })) << log();
        }
        ASSERT_EQ(shell.click_tray("meeting-start"), 200);
        const auto recording = [&] { return command(shell, "status").value("meetingRecording", false); };
        const bool recorded = eventually(recording, 30s);
        if (strict) {
            ASSERT_TRUE(recorded) << log();
        }
        (void)say(shell, "the notes of this meeting");
        if (recorded) {
            ASSERT_EQ(shell.control("POST", "/shell/tray/menu/meeting-stop").status, 200) << log();
        }
        EXPECT_TRUE(eventually([&] { return !recording(); }, 30s)) << log();
        // What Ann's run wrote, before her sign-out removes it.
        seen.merge(names());
        const json question = command(shell, "sign_out");
        json signed_out = command(shell, "sign_out", {{"confirm", question}});
        // Asked again: what the question names changed meanwhile (a take that ended late, among links
        // or on a busy machine); the new question is confirmed.
        if (signed_out.is_object() && signed_out.value("ask", false))
            signed_out = command(shell, "sign_out", {{"confirm", signed_out}});
        // She signs in again before the quit: the second sign-in writes what the first did.
        EXPECT_EQ(command(shell, "status").value("signedIn", true), false) << question.dump() << "\n"
                                                                           << signed_out.dump() << "\n"
                                                                           << log();
        auto began = std::async(std::launch::async, [&] { return shell.invoke("home", "sign_in", json::object()); });
        const bool again = sign_in(shell);
        if (strict) {
            ASSERT_TRUE(again) << log();
        }
        (void)began.get();
        seen.merge(names());
        quit(shell, velto);
        seen.merge(names());
    }

    // Every name below the data folder and the link-scheme folder, relative to the home, with
    // whether it is a folder; in order, a folder before what is in it.
    std::map<std::string, bool> names() const {
        std::map<std::string, bool> out;
        for (const fs::path& top : {data(), home.root() / "applications", config(), runtime()}) {
            std::error_code ec;
            if (!fs::exists(top, ec)) continue;
            for (const auto& e : fs::recursive_directory_iterator(top))
                out[fs::relative(e.path(), home.root()).generic_string()] = e.is_directory() && !e.is_symlink();
        }
        return out;
    }

    void fresh() {
        fs::remove_all(data());
        fs::remove_all(home.root() / "applications");
        fs::remove_all(runtime());
        fs::create_directories(runtime());
    }

    fs::path config() const { return fs::path(home.env.at("XDG_CONFIG_HOME")) / "velto"; }
    fs::path runtime() const { return fs::path(home.env.at("XDG_RUNTIME_DIR")) / "com.velto.windows"; }

    // Where a name (relative to the home) lies among the door's places, and its path there.
    std::optional<std::pair<core::store::NamePlace, std::string>> place_of(const std::string& name) const {
        using P = core::store::NamePlace;
        const std::pair<P, fs::path> places[] = {{P::Data, data()},
                                                 {P::Config, config()},
                                                 {P::Runtime, runtime()},
                                                 {P::DesktopFiles, home.root() / "applications"}};
        for (const auto& [place, top] : places) {
            const std::string prefix = fs::relative(top, home.root()).generic_string() + "/";
            if (name.starts_with(prefix)) return std::pair{place, name.substr(prefix.size())};
        }
        return std::nullopt;
    }

    // The home-relative name of a path of the door's list, with Ann and one of each of velto's ids.
    std::string listed(const core::store::VeltoName& entry) const {
        using P = core::store::NamePlace;
        const fs::path top = entry.place == P::Data      ? data()
                             : entry.place == P::Config  ? config()
                             : entry.place == P::Runtime ? runtime()
                                                         : home.root() / "applications";
        const std::string path = core::store::example_of(entry.pattern, [](std::string_view part) -> std::string {
            if (part == "person" || part == "stem") return kAnn;
            if (part == "tag") return core::velto_import::owner_tag(kAnn);
            if (part == "recording") return "windows-1798838681663";
            if (part == "take") return "1798838681663-2100";
            if (part == "row") return "r1";
            return "com.velto.dictation";
        });
        return fs::relative(top / path, home.root()).generic_string();
    }

    // Every name of the door's list in the data folder, the desktop entries and the runtime folder
    // (the configuration folder holds this test's own key and sign-in), with whether it is a folder;
    // the names the first run wrote that are no temporaries besides.
    std::map<std::string, bool> every_name(const std::map<std::string, bool>& written) const {
        std::map<std::string, bool> out;
        for (const auto& entry : core::store::velto_names())
            if (entry.place != core::store::NamePlace::Config)
                out[listed(entry)] = entry.kind == core::store::NameKind::Folder;
        for (const auto& [name, folder] : written)
            if (place_of(name) && place_of(name)->first != core::store::NamePlace::Config && !is_temporary(name))
                out.emplace(name, folder);
        return out;
    }

    // A temporary of a write under way when the names were read, made new under a random name.
    static bool is_temporary(const std::string& name) {
        const std::string file = fs::path(name).filename().string();
        return !core::base::tmp_base_of(file).empty() || core::store::is_set_aside_name(file) ||
               file.find(".tmp-") != std::string::npos || file.ends_with(".partial") ||
               file.ends_with(".retry-partial");
    }

    // A file of the person's, with bytes and a mode of its own.
    fs::path theirs(const std::string& name, const std::string& bytes = "") {
        const fs::path path = person / std::to_string(kept.size()) / name;
        write_text(path, bytes.empty() ? "the person's own " + name + " #" + std::to_string(kept.size()) : bytes);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        kept[path] = {read_text(path), fs::status(path).permissions()};
        return path;
    }

    // A link at each name of `written` that `planted_at` takes: a folder of the data folder at the
    // depth `link_depth` (1: its own folders, 2: the folders in them; 0: none) becomes a link to a
    // folder of the person's, with their own files and, at each name velto writes inside, a link to
    // another of their files; every other folder is made, and every other name is a link to a file
    // of theirs.
    void plant(const std::map<std::string, bool>& written, const std::function<bool(const std::string&)>& planted_at,
               std::size_t link_depth = 1) {
        const std::string data_part = fs::relative(data(), home.root()).generic_string() + "/";
        const std::string own[] = {"thesis.docx", "taxes.pdf",  "notes.json",
                                   "budget.json", "secret.txt", "a.velto-audio"};
        std::set<std::string> linked_folders;
        std::size_t planted = 0;
        for (const auto& [name, folder] : written) {
            if (!planted_at(name)) continue;
            std::string under;  // the linked folder this name lies in, if any
            for (const auto& f : linked_folders)
                if (name.starts_with(f + "/")) under = f;
            const bool at_depth = name.starts_with(data_part) &&
                                  static_cast<std::size_t>(
                                      std::count(name.begin() + static_cast<long>(data_part.size()), name.end(), '/')) +
                                          1 ==
                                      link_depth;
            const fs::path at = under.empty() ? home.root() / name
                                              : fs::read_symlink(home.root() / under) / name.substr(under.size() + 1);
            if (folder && at_depth && under.empty()) {
                const fs::path target = person / ("folder-" + std::to_string(planted));
                fs::create_directories(target);
                for (const auto& o : own) fs::copy_file(theirs(o), target / o);
                for (const auto& o : own)
                    kept[target / o] = {read_text(target / o), fs::status(target / o).permissions()};
                fs::create_directories((home.root() / name).parent_path());
                fs::create_directory_symlink(target, home.root() / name);
                linked_folders.insert(name);
            } else if (folder) {
                fs::create_directories(at);
            } else {
                fs::create_directories(at.parent_path());
                fs::create_symlink(theirs(own[planted % std::size(own)]), at);
                // The fixed temporary names earlier versions wrote through: "<name>.tmp", "<stem>.tmp",
                // "<name>.new".
                for (const fs::path& temp : {fs::path(at.string() + ".tmp"), fs::path(at).replace_extension("tmp"),
                                             fs::path(at.string() + ".new")})
                    if (!fs::exists(fs::symlink_status(temp)))
                        fs::create_symlink(theirs("temp-" + temp.filename().string()), temp);
            }
            ++planted;
        }
    }

    // Every file of the person's still there with its bytes and its mode.
    void check_kept() const {
        for (const auto& [path, was] : kept) {
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(read_text(path), was.bytes) << path;
            EXPECT_EQ(fs::status(path).permissions(), was.mode) << path;
        }
    }

    fs::path person = dir / "person";
    // Every name the runs so far wrote (names()), whether at their end or before the sign-out.
    std::map<std::string, bool> seen;
    std::map<fs::path, Kept> kept;
};

TEST_F(PlantedLinksTest, LinksAtEveryNameOfTheDoorsListAtEveryDepthLeaveThePersonsFilesAndSpecialFilesHoldNothing) {
    configure();
    one_run(true);
    if (HasFatalFailure()) return;
    const auto written = seen;
    ASSERT_TRUE(written.contains(fs::relative(data() / "velto.log", home.root()).generic_string()));
    const std::string data_part = fs::relative(data(), home.root()).generic_string() + "/";
    // Every name the run wrote is one of the door's list: a new name is planted at by being listed.
    for (const auto& [name, folder] : written) {
        const auto place = place_of(name);
        if (!place || is_temporary(name)) continue;
        EXPECT_TRUE(core::store::velto_name_of(place->first, place->second).has_value())
            << name << ": velto writes this name, and the door's list of names does not hold it";
    }
    const auto names = every_name(written);
    // The single instance's lock and socket are the instance's own door, which answers a start there.
    const std::set<std::string> instance = {fs::relative(runtime() / "instance.lock", home.root()).generic_string(),
                                            fs::relative(runtime() / "instance.sock", home.root()).generic_string()};

    // A link at every name of the list: the folders of the data folder at one depth become links to
    // folders of the person's, with their own files and, at each name velto writes inside, a link to
    // another of their files; every other name a link to a file of theirs. First the data folder's
    // own folders, then the folders in them.
    for (const std::size_t depth : {1u, 2u}) {
        SCOPED_TRACE("linked folders at depth " + std::to_string(depth));
        fresh();
        configure();
        plant(
            names,
            [&](const std::string& name) {
                // The test's own settings, and the log it drives the run by (links there: the test
                // after). The mark of run one's sign-out says by being there that nobody signs in at
                // the start.
                return name != data_part + "settings.json" && name != data_part + "velto.log" &&
                       name != data_part + "signed-out-by-choice" && !instance.contains(name);
            },
            depth);
        one_run(false);
        if (HasFatalFailure()) return;
        check_kept();
    }

    // A FIFO, or a link to /dev/zero, at every file of the list.
    fresh();
    configure();
    std::size_t n = 0;
    for (const auto& [name, folder] : names) {
        const fs::path at = home.root() / name;
        if (folder) {
            fs::create_directories(at);
        } else if (name != data_part + "settings.json" && !instance.contains(name)) {
            fs::create_directories(at.parent_path());
            if (n++ % 2 == 0)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
            else
                fs::create_symlink("/dev/zero", at);
        }
    }
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok()) << "the start did not come through";
    // Nothing read the device: the run's peak memory stays that of a start (about 110 MiB with the
    // sanitizers), far from the gigabytes a read of /dev/zero reaches.
    const std::string status = read_text("/proc/" + std::to_string(velto.pid()) + "/status");
    const auto peak = status.find("VmHWM:");
    ASSERT_NE(peak, std::string::npos);
    const long peak_kib = std::stol(status.substr(peak + 6));
    EXPECT_LT(peak_kib, 200 * 1024) << "peak " << peak_kib << " KiB";
    RecordProperty("peak_kib", std::to_string(peak_kib));
    EXPECT_EQ(shell.click_tray("quit"), 200);
    EXPECT_EQ(velto.wait(5s), 0);
}

// Standard error of the children started while it lasts goes to a file.
class StderrTo {
public:
    explicit StderrTo(const fs::path& file) : saved_(::dup(2)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrTo() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    int saved_;
};

// The names of `folder` that set_aside gave the name `of`.
std::vector<fs::path> set_aside_beside(const fs::path& folder, const std::string& of) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(of + ".") && name != of) out.push_back(e.path());
    }
    return out;
}

// Links at the log and at the settings: each is set aside beside its name (the link itself, what
// it leads to untouched) and velto makes its own file there, says so on standard error and in its
// log, keeps a change of its settings, and dictates with the defaults' speech mode of a build with
// no speech model: the service's. Neither of the person's files changes.
TEST_F(PlantedLinksTest, LinksAtTheLogAndTheSettingsAreSetAsideAndVeltoKeepsItsOwnFiles) {
    fs::create_directories(data());
    const fs::path diary = theirs("diary.txt");
    fs::create_symlink(diary, data() / "velto.log");
    // Settings of the person's own that velto would take if it read through the link.
    const fs::path their_settings = theirs("settings.json", json{{"language", "de"}, {"speechMode", "local"}}.dump());
    fs::create_symlink(their_settings, data() / "settings.json");
    const fs::path err = dir / "stderr.txt";
    std::optional<ChildProcess> velto;
    {
        const StderrTo to(err);
        velto.emplace(velto_binary(), std::vector<std::string>{}, home.env);
    }
    DevShellClient shell(*velto);
    ASSERT_TRUE(shell.ok()) << read_text(err);
    ready(shell);
    if (HasFatalFailure()) return;
    json settings = command(shell, "get_settings");
    EXPECT_NE(settings.value("language", json()), "de") << settings.dump();
    EXPECT_EQ(settings.value("speechMode", json()), "server") << settings.dump();
    const std::size_t ends = count_in_log("indicator: done");
    dictate(shell, "see you on wednesday");
    EXPECT_TRUE(eventually([&] { return count_in_log("indicator: done") > ends; })) << log();
    EXPECT_FALSE(log_has("error.speechModel")) << log();
    settings["language"] = "fr";
    EXPECT_TRUE(command(shell, "set_settings", {{"settings", settings}}).is_null());
    quit(shell, *velto);

    const std::string said = read_text(err);
    EXPECT_NE(said.find("velto: velto.log: a link was at the log's name; it is set aside as velto.log.unreadable-"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Too many levels of symbolic links"), std::string::npos) << said;
    EXPECT_TRUE(log_has("a link was at the log's name; it is set aside as velto.log.unreadable-")) << log();
    EXPECT_TRUE(log_has("settings: a link is at settings.json, not a file of velto's; it is kept as settings.json."))
        << log();
    // velto's own files at both names now; the links beside them, leading where they led.
    EXPECT_FALSE(fs::is_symlink(data() / "velto.log"));
    EXPECT_FALSE(fs::is_symlink(data() / "settings.json"));
    EXPECT_EQ(json::parse(read_text(data() / "settings.json")).value("language", ""), "fr");
    const auto log_aside = set_aside_beside(data(), "velto.log");
    ASSERT_EQ(log_aside.size(), 1u);
    EXPECT_EQ(fs::read_symlink(log_aside[0]), diary);
    const auto settings_aside = set_aside_beside(data(), "settings.json");
    ASSERT_EQ(settings_aside.size(), 1u);
    EXPECT_EQ(fs::read_symlink(settings_aside[0]), their_settings);
    check_kept();
}

// The recorder import's names: a first run imports a paused recording from a simulated recorder
// linked at the development service (its folders, rows, take groups, removals and copies); a
// second, with a link at every file of the import and the rest fresh, imports one again.
TEST_F(PlantedLinksTest, LinksAtTheImportsNamesLeaveThePersonsFiles) {
    dev_service::DevService dev;
    on_dev_service(home, dev);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const std::string imports = fs::relative(data() / core::velto_import::kImportsFolder, home.root()).generic_string();
    const auto import_run = [&](bool strict) {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(dev, home, shell));
        std::string id;
        ASSERT_TRUE(linked_removing_once_saved(dev, home, shell, id));
        const fs::path card = sim / id / "files" / "RECORD";
        const auto made = paused_recording(shell, home, id, card, 1);
        if (strict) {
            ASSERT_TRUE(made);
        }
        // The names while the import goes on, the copies among them, until both takes left the
        // recorder (or, among links, the import found its rows would not keep).
        const auto kept_no_rows = [&] {
            return log_has("velto import: a row change did not reach the disk") ||
                   log_has("velto import: the rows could not be");
        };
        const bool taken = eventually(
            [&] {
                seen.merge(names());
                return made && (names_in(card).empty() || (!strict && kept_no_rows()));
            },
            120s);
        if (strict) {
            ASSERT_TRUE(taken) << log();
        } else {
            EXPECT_TRUE(taken) << log();
        }
        quit(shell, velto);
        seen.merge(names());
    };
    import_run(true);
    if (HasFatalFailure()) return;
    std::map<std::string, bool> written;
    for (const auto& [name, folder] : seen)
        if (name.starts_with(imports)) written[name] = folder;
    for (const auto file : {core::velto_import::kRowsFile, core::velto_import::kTakeGroupsFile})
        EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const auto& w) {
            return w.first.ends_with("/" + std::string(file));
        })) << file;
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const auto& w) {
        return w.first.find("/" + std::string(core::velto_import::kAudioFolder) + "/") != std::string::npos;
    })) << "no copy seen";

    // The list files this run had no need of are planted too, as velto reads them at each pass.
    const auto folder = fs::relative(core::velto_import::import_folder(data(), dev_service::kPersonId), home.root());
    for (const auto file : {core::velto_import::kRemovedFile, core::velto_import::kLeavingFile,
                            core::velto_import::kLeavingAnsweredFile, core::velto_import::kUnwrittenTakeGroupsFile})
        written.emplace((folder / file).generic_string(), false);
    // A link at the ledger stops every pass at its read, nothing imported: left out, so that the
    // run goes on to copy, group and upload among the other links.
    written.erase((folder / core::velto_import::kLedgerFile).generic_string());
    fresh();
    fs::remove_all(sim);
    plant(
        written, [](const std::string&) { return true; }, 0);
    import_run(false);
    if (HasFatalFailure()) return;
    check_kept();
}

}  // namespace
}  // namespace velto::test::planted_links_test
