// Another try of a failed dictation from the home window of the real velto: the service fails the
// first transcription, so the take is kept sealed on this PC and the home page offers it again; the
// retry keeps its text in the history and totals without typing it anywhere. Every failed take is
// kept, across a quit and a crash, until it is tried again or discarded.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <vector>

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

    // The files of Ann's failed takes in the held folder.
    std::size_t failed_files() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(data() / "dictations-held" / (std::string("user-") + kAnn), ec))
            if (e.path().extension() == ".velto-retry") ++n;
        return n;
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

    // An empty transcript: not heard, and the take stays for the try that text offers, until the
    // person discards it.
    dictate_failing(shell);
    if (HasFatalFailure()) return;
    answer("");
    EXPECT_EQ(command(shell, "retry_dictation"), nullptr);
    EXPECT_TRUE(log_has("indicator: error dictation.notHeard")) << log();
    EXPECT_EQ(command(shell, "status")["failedTake"], true);
    EXPECT_TRUE(command(shell, "history").empty());
    EXPECT_EQ(command(shell, "discard_dictation"), nullptr);
    EXPECT_EQ(command(shell, "status")["failedTake"], false);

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

TEST_F(RetryDictationTest, EveryFailedTakeOutlivesAQuitAndACrashUntilTriedAgainOrDiscarded) {
    std::vector<std::string> ids;
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        if (HasFatalFailure()) return;
        // Two failed takes: both kept, neither in memory.
        failing = true;
        for (std::size_t n = 1; n <= 2; ++n) {
            dictate(shell, "let's meet on wednesday");
            ASSERT_TRUE(eventually([&] { return failed_ids(shell).size() == n; })) << log();
        }
        EXPECT_EQ(command(shell, "status")["failedTakeInMemory"], false);
        EXPECT_EQ(failed_files(), 2u);
        ids = failed_ids(shell);
        quit(shell, velto);
    }
    {
        // After the quit both are still there; a third one fails, and velto dies at once.
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        if (HasFatalFailure()) return;
        EXPECT_EQ(failed_ids(shell), ids);
        EXPECT_EQ(command(shell, "status")["failedTake"], true);
        dictate(shell, "let's meet on wednesday");
        ASSERT_TRUE(eventually([&] { return failed_ids(shell).size() == 3; })) << log();
        ids = failed_ids(shell);
        ASSERT_TRUE(velto.kill_now());
    }
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    ASSERT_EQ(failed_ids(shell), ids);

    // The middle one tried again: its text lands in the history with its application; the first
    // one discarded; the last one stays.
    answer("We meet on Wednesday.");
    EXPECT_EQ(command(shell, "retry_dictation", json{{"id", ids[1]}}), nullptr);
    EXPECT_TRUE(eventually([&] { return log_has("indicator: notice dictation.retried"); })) << log();
    const auto history = command(shell, "history");
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["target_app"], "notepad.exe");
    EXPECT_EQ(failed_ids(shell), (std::vector<std::string>{ids[0], ids[2]}));
    EXPECT_EQ(command(shell, "discard_dictation", json{{"id", ids[0]}}), nullptr);
    EXPECT_EQ(failed_ids(shell), std::vector<std::string>{ids[2]});
    EXPECT_EQ(failed_files(), 1u);
    EXPECT_EQ(app(shell, "notepad.exe")["text"], "");

    // The sign-out asks about the take that is left, and takes it with the rest of Ann's dictations.
    const json question = command(shell, "sign_out");
    EXPECT_EQ(question["failedTake"], true) << question.dump();
    (void)shell.invoke("home", "sign_out", {{"confirm", question}});
    EXPECT_TRUE(eventually([&] { return failed_files() == 0; })) << log();
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::retry_dictation_test
