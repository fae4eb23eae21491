// The desktop session ends while velto works: Ann logs off during a meeting, or the PC shuts down
// during a dictation. velto saves its work and quits before the session goes: the quit's line, the
// meeting kept whole for upload, and the setting she changed during the run on disk. Against
// velto.exe under wine (scripts/test-windows) the session's end comes as Windows sends it to a
// windowed program (WM_QUERYENDSESSION, then WM_ENDSESSION, from the Windows test helper); against
// the Linux build as the Linux desktop ends its programs (SIGTERM). The release velto.exe in its own
// window does the same during a meeting: tests/e2e/velto_exe_smoke_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "tests/support/meeting_run.h"
#include "tests/support/program_under_test.h"

namespace velto::test::session_end_test {
namespace {

using nlohmann::json;
constexpr std::uint16_t kCtrl = 162, kWin = 91;

class SessionEndTest : public MeetingRun {
protected:
    SessionEndTest() {
        settings(
            json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}, {"meetingMicOnly", true}});
    }

    // The session ends ("logoff" or "shutdown"); velto then ends by itself, with 0.
    void end_session(const std::string& how) {
        if (const auto& wine = program_under_test(); wine && !wine->wrapper.empty()) {
            const char* helper = std::getenv("VELTO_WINDOWS_HELPER");
            ASSERT_NE(helper, nullptr) << "scripts/test-windows names the Windows test helper";
            ChildProcess sender(wine->wrapper, {helper, "--child", "end-session", how});
            auto answer = sender.read_line(std::chrono::seconds(90));
            if (answer && answer->ends_with('\r')) answer->pop_back();  // a Windows program's line end
            EXPECT_EQ(sender.wait(std::chrono::seconds(30)), 0);
            // velto lets the session end, and has done its quit when Windows would end it.
            EXPECT_EQ(answer, "query 1|end 1");
        } else {
            ASSERT_EQ(kill(velto->pid(), SIGTERM), 0);
        }
        EXPECT_EQ(velto->wait(std::chrono::seconds(60)), 0) << log();
        // The quit's lines: what it heard, and that the session ends (so nothing starts velto again).
        EXPECT_EQ(count_in_log("velto saves its work and quits"), 1u) << log();
        EXPECT_EQ(count_in_log("quit: the session is ending; velto saves its work"), 1u) << log();
    }

    // The settings velto keeps on disk.
    json settings_on_disk() const {
        std::ifstream in(data() / "settings.json");
        return json::parse(in, nullptr, false);
    }

    // A setting changed while velto runs, as the settings page does.
    void change_language(const std::string& language) {
        json page = command(*shell, "get_settings");
        page["language"] = language;
        EXPECT_TRUE(command(*shell, "set_settings", {{"settings", page}}).is_null());
    }
};

TEST_F(SessionEndTest, ALogOffDuringAMeetingKeepsItWholeAndQuits) {
    start();
    if (HasFatalFailure()) return;
    change_language("de");
    const std::string id = record(2);
    ASSERT_FALSE(id.empty()) << log();
    end_session("logoff");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(log_has("meeting " + id + " kept for upload as " + id + ".velto-audio")) << log();
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    const auto kept = scan(id + ".velto-audio");
    EXPECT_TRUE(kept.closed_cleanly());
    EXPECT_GE(kept.records, 2u);
    EXPECT_EQ(settings_on_disk().value("language", ""), "de");
}

TEST_F(SessionEndTest, AShutDownDuringADictationQuits) {
    start();
    if (HasFatalFailure()) return;
    change_language("fr");
    say(*shell, "This sentence is still being spoken when the computer shuts down.");
    key(*shell, kCtrl, true);
    key(*shell, kWin, true);
    ASSERT_TRUE(eventually([&] { return log_has("indicator: listening"); })) << log();
    end_session("shutdown");
    if (HasFatalFailure()) return;
    EXPECT_EQ(settings_on_disk().value("language", ""), "fr");
    // The take it recorded ends with the run, and the log says so.
    EXPECT_TRUE(std::regex_search(log(), std::regex("take dropped: velto quits while it records \\([0-9]+ ms held\\)")))
        << log();
}

}  // namespace
}  // namespace velto::test::session_end_test
