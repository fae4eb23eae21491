// Recordings kept for their owner in the real velto: what is left of gone accounts goes at the start
// without a link ever being followed; Ann's sign-out while her meeting records keeps it in her
// folder and tells her so; a still-recording click that answers no open question only opens the
// app window while the meeting goes on.
#include <gtest/gtest.h>

#include "core/meeting/pending_meeting.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::kept_recordings_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The two meeting tests share one running velto through the members that launch_and_record fills;
// the clean-up test starts its own local process and leaves them null.
class KeptRecordingsTest : public SignedInRun {
protected:
    KeptRecordingsTest() : SignedInRun("unused") {
        service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
        service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":["en"]})"));
    }
    // The name comes from velto's own owner_folder_name, so the tests look in the folder the
    // program derives for Ann.
    fs::path folder() const { return data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn); }
    // The names of the files with this suffix, with the suffix cut off. A folder that doesn't
    // exist yet gives an empty list, not an exception. ".velto-audio" also matches a recording
    // still in progress: "a.partial.velto-audio" then comes back as "a.partial".
    std::vector<std::string> ending(std::string_view suffix) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) {
            const auto name = e.path().filename().string();
            if (name.ends_with(suffix)) out.push_back(name.substr(0, name.size() - suffix.size()));
        }
        return out;
    }
    // 0 while no partial file exists, so a caller can poll from before the recording starts.
    std::uint64_t partial_bytes() const {
        std::error_code ec;
        for (const auto& id : ending(".partial.velto-audio"))
            return fs::file_size(folder() / (id + ".partial.velto-audio"), ec);
        return 0;
    }
    // Velto running with Ann signed in, recording from the tray; the id of its recording.
    std::string launch_and_record() {
        settings(json{{"speechMode", "server"}, {"language", "en"}, {"meetingMicOnly", true}});
        velto = std::make_unique<ChildProcess>(velto_binary(), std::vector<std::string>{}, home.env);
        shell = std::make_unique<DevShellClient>(*velto);
        ready(*shell);
        // A fatal failure inside ready only returns from ready itself, so it has to be checked
        // here before going on.
        if (HasFatalFailure()) return {};
        EXPECT_EQ(shell->click_tray("meeting-start"), 200);
        EXPECT_TRUE(eventually([&] { return partial_bytes() > 8; }, std::chrono::seconds(15))) << log();
        const auto ids = ending(".partial.velto-audio");
        // The EXPECTs above don't stop the function, so the id can be empty; callers check for
        // that as well as for a fatal failure.
        return ids.empty() ? std::string() : ids.front();
    }
    json opened() { return shell->control("GET", "/shell/opened").body; }

    // Members are destroyed in reverse order: the client goes before the process it was built on.
    std::unique_ptr<ChildProcess> velto;
    std::unique_ptr<DevShellClient> shell;
};

TEST_F(KeptRecordingsTest, WhatGoneAccountsLeftGoesAtTheStartAndALinkIsNeverFollowed) {
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    write_text(outside / "keep.txt", "not velto's");
    const fs::path gone = data() / "meetings-pending" / "accounts-gone";
    fs::create_directories(gone / "user-x");
    write_text(gone / "user-x" / "a.velto-audio", "audio");
    // A removal that followed this link would delete keep.txt along with the gone account's files.
    fs::create_directory_symlink(outside, gone / "user-x" / "outside");

    ChildProcess run(velto_binary(), {}, home.env);
    DevShellClient client(run);
    // Waiting for the folder to go comes first: checked earlier, keep.txt would still be there
    // whatever the clean-up does. The run never calls ready, so the start alone has to do this.
    EXPECT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(gone)); })) << log();
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    quit(client, run);
}

TEST_F(KeptRecordingsTest, SigningOutWhileHerMeetingRecordsKeepsItForHer) {
    const auto id = launch_and_record();
    if (HasFatalFailure() || id.empty()) return;
    const auto done = shell->invoke("home", "sign_out", json::object());
    ASSERT_EQ(done.status, 200) << done.body.dump();
    EXPECT_EQ(command(*shell, "status")["signedIn"], false);
    // The finished file must carry the same id as the partial one; once it is there, the partial
    // must already be gone.
    EXPECT_TRUE(eventually([&] { return fs::exists(folder() / (id + ".velto-audio")); })) << log();
    EXPECT_FALSE(fs::exists(folder() / (id + ".partial.velto-audio")));
    EXPECT_TRUE(core::meeting::read_record(folder(), id).has_value());
    const std::string kept = "Recording saved – it uploads when you sign in again";
    EXPECT_TRUE(eventually([&] {
        // Held in a local because the loop walks a reference into it; a temporary would be gone
        // before the first step.
        const auto shown = opened();
        for (const auto& n : shown["notifications"])
            if (n["body"] == kept) return true;
        return false;
    })) << opened().dump();
    EXPECT_TRUE(log_has("indicator: notice " + kept)) << log();
    quit(*shell, *velto);
}

TEST_F(KeptRecordingsTest, AStaleStillRecordingClickOpensVeltoAndTheMeetingGoesOn) {
    const auto id = launch_and_record();
    if (HasFatalFailure() || id.empty()) return;
    // A second velto process gets the link as its argument and must end with 0; the effects are
    // then looked for in the first one, through its shell.
    EXPECT_EQ(run_to_end(velto_binary(), {"com.velto.dictation://still-recording/end/00112233445566778899aabbccddeeff"},
                         home.env),
              0);
    EXPECT_TRUE(eventually([&] {
        return log_has("still recording: a click that is not the open question's; opening velto");
    })) << log();
    EXPECT_TRUE(eventually([&] {
        const auto windows = shell->control("GET", "/shell/windows").body;
        for (const auto& w : windows)
            if (w["label"] == "home" && w["visible"] == true) return true;
        return false;
    })) << shell->control("GET", "/shell/windows").body.dump();
    // Measured after the click was handled, so growth from here shows the recording outlived it.
    // The same id still being partial then shows it was not ended.
    const auto before = partial_bytes();
    EXPECT_TRUE(eventually([&] { return partial_bytes() > before; }, std::chrono::seconds(10)));
    EXPECT_TRUE(fs::exists(folder() / (id + ".partial.velto-audio")));
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::kept_recordings_test
