// The pill of the real velto while a meeting records: a dictation that fails in the middle of the
// meeting shows its error for the error's full time, and the meeting's state comes back after it.
#include <gtest/gtest.h>

#include "tests/support/signed_in_run.h"

namespace velto::test::meeting_pill_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class MeetingPillTest : public SignedInRun {
protected:
    MeetingPillTest() : SignedInRun("") {
        service.on("POST", "/v1/openai/transcribe-ad-hoc", ScriptedResponse::json(500, R"({"error":"busy"})"));
        settings(
            json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}, {"meetingMicOnly", true}});
    }
    // The phases the pill's page was sent, in order.
    std::vector<std::string> phases(DevShellClient& shell) {
        std::vector<std::string> out;
        for (const auto& payload : shell.event_payloads("indicator", "phase"))
            out.push_back(payload.value("phase", ""));
        return out;
    }
};

TEST_F(MeetingPillTest, ADictationErrorDuringAMeetingHoldsThePillForItsTime) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    ASSERT_EQ(shell.click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] {
        const auto p = phases(shell);
        return !p.empty() && p.back() == "meeting";
    })) << log();

    dictate(shell, "this take does not go through");
    // The error shows; for its time (3.5 s at least) no meeting state replaces it.
    std::size_t error_at = 0;
    ASSERT_TRUE(eventually([&] {
        const auto p = phases(shell);
        for (std::size_t i = p.size(); i-- > 0;)
            if (p[i] == "error") {
                error_at = i;
                return true;
            }
        return false;
    })) << log();
    const auto shown = Clock::now();
    const auto meeting_after_error = [&] {
        const auto p = phases(shell);
        for (std::size_t i = error_at + 1; i < p.size(); ++i)
            if (p[i] == "meeting") return true;
        return false;
    };
    while (Clock::now() - shown < std::chrono::milliseconds(3000)) {
        ASSERT_FALSE(meeting_after_error()) << json(phases(shell)).dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Then the meeting's state is back on the pill.
    EXPECT_TRUE(eventually(meeting_after_error)) << json(phases(shell)).dump();
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::meeting_pill_test
