// The home page's commands against the real velto: the status, the settings round trip, history,
// totals, the on-device view and the consent grant, each sent through the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/meeting/pending_meeting.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::home_commands_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
const std::string kVelto = velto_binary();
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class HomeCommandsTest : public ::testing::Test {
protected:
    fs::path data() const { return home_.data(); }

    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(HomeCommandsTest, TheHomePageReadsAndChangesTheRunningProgram) {
    fs::create_directories(data());
    write_text(data() / "settings.json", R"({"playSounds": true, "laterKey": [1, 2]})");
    ASSERT_TRUE(home_.store_session(std::string(R"({"token":"kept-token","user":{"id":")") + kAnn +
                                    R"(","email":"ann@velto.test","name":"Ann"}})"));
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    auto call = [&](const std::string& command, const json& args = json::object()) {
        return shell.invoke("home", command, args);
    };
    // The answer of a command that went through.
    auto ok = [&](const std::string& command, const json& args = json::object()) {
        const auto reply = call(command, args);
        EXPECT_EQ(reply.status, 200) << command << ": " << reply.body.dump();
        return reply.body.value("ok", json());
    };

    const auto status = ok("status");
    EXPECT_EQ(status.size(), 64u);
    EXPECT_EQ(status["signedIn"], true);
    EXPECT_EQ(status["userId"], kAnn);
    EXPECT_EQ(status["email"], "ann@velto.test");
    EXPECT_EQ(status["version"], "1.0.4");
    EXPECT_EQ(status["yourVeltoPage"], false);

    // Settings: the view carries the person's answers, the write keeps what the page does not own.
    json page = ok("get_settings");
    EXPECT_EQ(page["consentFor"], kAnn);
    EXPECT_EQ(page["laterKey"], json::array({1, 2}));
    page["playSounds"] = false;
    page["voiceEditLocal"] = true;
    page["laterKey"] = "from the page";
    EXPECT_TRUE(ok("set_settings", {{"settings", page}}).is_null());
    const auto file = json::parse(read_text(data() / "settings.json"));
    EXPECT_EQ(file["playSounds"], false);
    EXPECT_EQ(file["laterKey"], json::array({1, 2}));
    EXPECT_EQ(file["voiceEditLocalFor"], json::array({kAnn}));
    EXPECT_FALSE(file.contains("consentFor"));
    EXPECT_EQ(ok("get_settings")["voiceEditLocal"], true);
    page["voiceEditLocal"] = "yes";
    const auto bad = call("set_settings", {{"settings", page}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body.value("error", "").starts_with("invalid args `settings` for command `set_settings`"))
        << bad.body.dump();

    // History, totals and the on-device view.
    EXPECT_EQ(ok("history"), json::array());
    EXPECT_TRUE(ok("clear_history").is_null());
    EXPECT_EQ(ok("history"), json::array());
    EXPECT_EQ(ok("dictation_totals")["dictations"], 0);
    EXPECT_EQ(ok("ondevice_act", {{"act", {{"action", "engine"}, {"engine", "model"}}}})["engine"], "model");
    EXPECT_EQ(ok("ondevice_view")["engine"], "model");
    EXPECT_EQ(call("ondevice_act", {{"act", {{"action", "download"}, {"model", "whisper-small-int8"}}}}).body["error"],
              "notOffered");
    EXPECT_EQ(json::parse(read_text(data() / "settings.json"))["laterKey"], json::array({1, 2}));

    // Track a control, drop a failed take, open the recordings folder.
    ok("track_control", {{"control", "settings-open"}});
    ok("discard_dictation");
    ok("open_meetings_folder");
    EXPECT_TRUE(fs::is_directory(data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn)));
    ok("open_legal", {{"kind", "../secret"}});
    EXPECT_EQ(shell.control("GET", "/shell/opened").body["urls"],
              json::array({(data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn)).string()}))
        << "the folder only; an unknown page kind opens nothing";

    // The system refuses to open what the page asked for: the page hears of it.
    EXPECT_EQ(shell.control("POST", "/shell/opener", R"({"refuse":"No program opens this."})").status, 200);
    EXPECT_EQ(call("open_mic_settings").body.value("error", ""), "error.micPrivacy");
    EXPECT_EQ(call("open_meetings_folder").body.value("error", ""), "No program opens this.");
    EXPECT_TRUE(
        eventually([&] { return home_.log_has("the microphone settings did not open: No program opens this."); }));

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST_F(HomeCommandsTest, NobodySignedInGetsEmptyValuesAndCannotGrantConsent) {
    home_.serve_sign_in();
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    const auto status = shell.invoke("home", "status", json::object()).body["ok"];
    EXPECT_EQ(status["signedIn"], false);
    EXPECT_TRUE(status["userId"].is_null());
    EXPECT_EQ(status["meetingsOnThisPcIds"], json::array());
    EXPECT_FALSE(shell.invoke("home", "get_settings", json::object()).body["ok"].contains("consentFor"));
    const auto read = shell.invoke("home", "consent_active", json::object()).body;
    EXPECT_TRUE(read.contains("ok") && read["ok"].is_null()) << "nobody is signed in: " << read.dump();
    const auto consent = shell.invoke("home", "grant_consent", json::object());
    EXPECT_EQ(consent.status, 400);
    EXPECT_EQ(consent.body.value("error", ""), "not signed in");
    EXPECT_EQ(shell.invoke("home", "withdraw_consent", json::object()).body.value("error", ""), "not signed in");
    EXPECT_EQ(shell.invoke("home", "meeting_question", json::object()).body["ok"],
              json::parse(R"({"ask":false,"required":false,"known":false,"acknowledgeIn":[]})"));
    EXPECT_EQ(shell.invoke("home", "open_meetings_folder", json::object()).body.value("error", ""), "signed out");
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::home_commands_test
