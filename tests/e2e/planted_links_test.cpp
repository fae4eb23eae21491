// The real velto among links and special files a person (or anyone) put at its names. A first run
// (start, sign-in, a dictation, a meeting, sign-out, quit) shows every name velto writes; then, in
// a fresh data folder, each of those names is planted with a link to a file or folder of the
// person's own and the same run is made: every file of the person's keeps its bytes and its mode.
// Last, a FIFO or a link to /dev/zero at every file velto wrote: the start holds on none of them
// and the tray's quit ends the run within 5 s.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>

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
        (void)command(shell, "sign_out", {{"confirm", question}});
        quit(shell, velto);
        seen.merge(names());
    }

    // Every name below the data folder and the link-scheme folder, relative to the home, with
    // whether it is a folder; in order, a folder before what is in it.
    std::map<std::string, bool> names() const {
        std::map<std::string, bool> out;
        for (const fs::path& top : {data(), home.root() / "applications"}) {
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
    }

    // A file of the person's, with bytes and a mode of its own.
    fs::path theirs(const std::string& name) {
        const fs::path path = person / std::to_string(kept.size()) / name;
        write_text(path, "the person's own " + name + " #" + std::to_string(kept.size()));
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        kept[path] = {read_text(path), fs::status(path).permissions()};
        return path;
    }

    fs::path person = dir / "person";
    // Every name the runs so far wrote (names()), whether at their end or before the sign-out.
    std::map<std::string, bool> seen;
    std::map<fs::path, Kept> kept;
};

TEST_F(PlantedLinksTest, LinksAtEveryNameLeaveThePersonsFilesAndSpecialFilesHoldNothing) {
    configure();
    one_run(true);
    if (HasFatalFailure()) return;
    const auto written = seen;
    ASSERT_TRUE(written.contains(fs::relative(data() / "velto.log", home.root()).generic_string()));
    const std::string data_part = fs::relative(data(), home.root()).generic_string() + "/";

    // A link at every name: a folder of the data folder becomes a link to a folder of the
    // person's, with their own files and, at each name velto wrote inside, a link to another of
    // their files; every other name a link to a file of theirs.
    fresh();
    configure();
    const std::string own[] = {"thesis.docx", "taxes.pdf", "notes.json", "budget.json", "secret.txt", "a.velto-audio"};
    std::set<std::string> linked_folders;
    std::size_t planted = 0;
    for (const auto& [name, folder] : written) {
        // The test's own settings, and the log it drives the run by (a link there: tests/platform's
        // FileDoor and the FIFO run below).
        // The mark of run one's sign-out says by being there that nobody signs in at the start.
        if (name == data_part + "settings.json" || name == data_part + "velto.log" ||
            name == data_part + "signed-out-by-choice")
            continue;
        std::string under;  // the linked folder this name lies in, if any
        for (const auto& f : linked_folders)
            if (name.starts_with(f + "/")) under = f;
        const bool top_of_data = name.starts_with(data_part) && name.find('/', data_part.size()) == std::string::npos;
        if (folder && top_of_data) {
            const fs::path target = person / ("folder-" + std::to_string(planted));
            fs::create_directories(target);
            for (const auto& o : own) fs::copy_file(theirs(o), target / o);
            for (const auto& o : own) kept[target / o] = {read_text(target / o), fs::status(target / o).permissions()};
            fs::create_directory_symlink(target, home.root() / name);
            linked_folders.insert(name);
        } else if (folder) {
            fs::create_directories(under.empty()
                                       ? home.root() / name
                                       : fs::read_symlink(home.root() / under) / name.substr(under.size() + 1));
        } else {
            const fs::path at = under.empty() ? home.root() / name
                                              : fs::read_symlink(home.root() / under) / name.substr(under.size() + 1);
            fs::create_directories(at.parent_path());
            fs::create_symlink(theirs(own[planted % std::size(own)]), at);
            // The fixed temporary names earlier versions wrote through: "<name>.tmp", "<stem>.tmp".
            for (const fs::path& temp : {fs::path(at.string() + ".tmp"), fs::path(at).replace_extension("tmp")})
                if (!fs::exists(fs::symlink_status(temp)))
                    fs::create_symlink(theirs("temp-" + temp.filename().string()), temp);
        }
        ++planted;
    }
    one_run(false);
    if (HasFatalFailure()) return;
    for (const auto& [path, was] : kept) {
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(read_text(path), was.bytes) << path;
        EXPECT_EQ(fs::status(path).permissions(), was.mode) << path;
    }

    // A FIFO, or a link to /dev/zero, at every file velto wrote.
    fresh();
    configure();
    std::size_t n = 0;
    for (const auto& [name, folder] : written) {
        const fs::path at = home.root() / name;
        if (folder) {
            fs::create_directories(at);
        } else if (name != data_part + "settings.json") {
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

}  // namespace
}  // namespace velto::test::planted_links_test
