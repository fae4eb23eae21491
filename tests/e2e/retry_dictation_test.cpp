// Another try of a failed dictation from the home window of the real velto: the service fails the
// first transcription, so the take is kept in memory and the home page offers it again; the retry
// keeps its text in the history and totals without typing it anywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>

#include "tests/support/signed_in_run.h"

namespace velto::test::retry_dictation_test {
namespace {

using nlohmann::json;

class RetryDictationTest : public SignedInRun {
protected:
    RetryDictationTest() : SignedInRun("") {
        service.on("POST", "/v1/openai/transcribe-ad-hoc", [this](const RecordedRequest&) {
            if (failing.load()) return ScriptedResponse::json(500, R"({"error":"busy"})");
            std::lock_guard lk(mu);
            return ScriptedResponse::json(200, json{{"text", transcript}}.dump());
        });
        settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    }
    void answer(const std::string& text) {
        std::lock_guard lk(mu);
        transcript = text;
        failing = false;
    }
    // A take that fails and is kept for another try.
    void dictate_failing(DevShellClient& shell) {
        failing = true;
        dictate(shell, "let's meet on wednesday");
        ASSERT_TRUE(eventually([&] { return command(shell, "status")["failedTake"] == true; })) << log();
    }

    std::atomic<bool> failing{true};
    std::mutex mu;
    std::string transcript;
};

TEST_F(RetryDictationTest, AKeptTakeTriedAgainLandsInTheHistoryOnly) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // An empty transcript: not heard, and the take is gone.
    dictate_failing(shell);
    if (HasFatalFailure()) return;
    answer("");
    EXPECT_EQ(command(shell, "retry_dictation"), nullptr);
    EXPECT_TRUE(log_has("indicator: error dictation.notHeard")) << log();
    EXPECT_EQ(command(shell, "status")["failedTake"], false);
    EXPECT_TRUE(command(shell, "history").empty());

    dictate_failing(shell);
    if (HasFatalFailure()) return;
    std::smatch ended;
    const std::string before = log();
    std::regex take_ms("take ended: ([0-9]+) ms");
    std::uint64_t length_ms = 0;
    for (auto it = std::sregex_iterator(before.begin(), before.end(), take_ms); it != std::sregex_iterator(); ++it)
        length_ms = std::stoull((*it)[1]);
    ASSERT_GT(length_ms, 0u);
    const json clipboard = desktop(shell)["clipboard"];

    answer("We meet on Wednesday.");
    EXPECT_EQ(command(shell, "retry_dictation"), nullptr);
    EXPECT_TRUE(log_has("indicator: notice dictation.retried")) << log();
    const auto history = command(shell, "history");
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["duration_ms"], length_ms);
    EXPECT_EQ(history[0]["target_app"], "notepad.exe");
    EXPECT_EQ(command(shell, "dictation_totals")["dictations"], 1);
    EXPECT_EQ(command(shell, "status")["failedTake"], false);
    EXPECT_EQ(app(shell, "notepad.exe")["text"], "");
    EXPECT_EQ(desktop(shell)["clipboard"], clipboard);

    // Nothing kept: null, and the indicator is not touched.
    const auto shown = count_in_log("indicator: ");
    EXPECT_EQ(command(shell, "retry_dictation"), nullptr);
    EXPECT_EQ(count_in_log("indicator: "), shown);
    EXPECT_EQ(command(shell, "history").size(), 1u);

    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::retry_dictation_test
