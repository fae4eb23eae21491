// The central road through the real velto: the dictation shortcut held on the simulated desktop
// while a spoken sentence plays into the simulated microphone, the take transcribed by the cloud
// engine (a loopback fake) or the on-device engine (a tiny generated model), the text pasted into
// the application in front, kept in the history and counted, and paste last.
#include <gtest/gtest.h>

#include <regex>

#include "platform/wav.h"
#include "speech/dictation/take_transcriber.h"
#include "tests/speech/support/scripted_engine.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::take_flow_test {
namespace {

using nlohmann::json;
constexpr const char* kTranscript = "um let's meet on tuesday no wait wednesday";
constexpr std::uint16_t kLeftWin = 91, kLeftAlt = 164, kV = 0x56;

class TakeFlowTest : public SignedInRun {
protected:
    TakeFlowTest() : SignedInRun(kTranscript) {}

    // Ann's settings for the run.
    void prepare(const std::string& speech_mode) {
        settings(json{{"speechMode", speech_mode}, {"shortcut", "Ctrl+Win"}, {"language", "en"}, {"playSounds", true}});
    }
};

TEST_F(TakeFlowTest, ACloudTakeIsPastedCleanedKeptAndCounted) {
    prepare("server");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    const json clipboard_before = desktop(shell)["clipboard"];

    dictate(shell, "let's meet on tuesday, no wait, wednesday");
    ASSERT_TRUE(eventually([&] { return log_has("indicator: done"); })) << log();

    // One upload: a 16 kHz WAV as long as the take.
    const auto uploads = service.requests_to("POST", "/v1/openai/transcribe-ad-hoc");
    ASSERT_EQ(uploads.size(), 1u);
    std::optional<platform::Wav> sent;
    for (const auto& field : uploads[0].form)
        if (auto wav = platform::parse_wav(std::vector<std::uint8_t>(field.content.begin(), field.content.end())))
            sent = std::move(*wav);
    ASSERT_TRUE(sent) << "no WAV among the upload's fields";
    EXPECT_EQ(sent->format.sample_rate, 16000u);
    std::smatch ended;
    const std::string log = this->log();
    ASSERT_TRUE(std::regex_search(log, ended, std::regex("take ended: ([0-9]+) ms, silent false")));
    const auto take_ms = std::stoull(ended[1]);
    EXPECT_NEAR(static_cast<double>(sent->frame_count()) * 1000.0 / 16000.0, static_cast<double>(take_ms), 1.0);
    EXPECT_GT(take_ms, 1000u);

    // The field holds what the text pipeline makes of the transcript for this application.
    velto::test::ScriptedEngine cloud{speech::engine::Transcription{kTranscript, std::nullopt, {}}, false};
    const core::dictionary::Dictionary none;
    const auto expected =
        speech::dictation::transcribe_take({}, std::string("en"), cloud, speech::dictation::PersonDictionary(none),
                                           std::string_view("notepad.exe"), core::text::CleanupLevel::Standard);
    ASSERT_TRUE(expected);
    EXPECT_EQ(app(shell, "notepad.exe")["text"], expected->text);
    EXPECT_EQ(expected->text.find("um "), std::string::npos) << expected->text;
    EXPECT_EQ(desktop(shell)["clipboard"], clipboard_before);

    const auto history = command(shell, "history");
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["text"], expected->text);
    EXPECT_EQ(command(shell, "dictation_totals")["dictations"], 1);

    quit(shell, velto);
}

TEST_F(TakeFlowTest, TheOnDeviceEngineTakesTheSameRoad) {
    prepare("local");
    ChildProcess velto(tiny_model_velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell, tiny_model_velto_binary());
    if (HasFatalFailure()) return;

    dictate(shell, "a short note for the tiny model");
    ASSERT_TRUE(eventually([&] { return log_has("take read in "); }, std::chrono::seconds(200))) << log();
    // The text is pasted, then kept: the indicator's last phase comes after both.
    ASSERT_TRUE(eventually([&] { return log_has("indicator: done"); })) << log();
    EXPECT_TRUE(service.requests_to("POST", "/v1/openai/transcribe-ad-hoc").empty());
    const auto history = command(shell, "history");
    ASSERT_EQ(history.size(), 1u) << log();
    EXPECT_EQ(app(shell, "notepad.exe")["text"], history[0]["text"]);
    EXPECT_EQ(command(shell, "dictation_totals")["dictations"], 1);

    quit(shell, velto);
}

TEST_F(TakeFlowTest, TextForAnApplicationThatLostTheFrontIsKeptAndThePasteLastKeyPastesIt) {
    prepare("server");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    dictate(shell, "let's meet on wednesday", [&] { bring_to_front(shell, "WindowsTerminal.exe"); });
    ASSERT_TRUE(eventually([&] { return log_has("indicator: done, copied only"); })) << log();
    const auto history = command(shell, "history");
    ASSERT_EQ(history.size(), 1u);
    const std::string text = history[0]["text"];
    EXPECT_EQ(app(shell, "notepad.exe")["text"], "");
    EXPECT_EQ(app(shell, "WindowsTerminal.exe")["text"], "");

    // The paste-last key (Win+Alt+V) pastes it into the application in front now.
    for (std::uint16_t vk : {kLeftWin, kLeftAlt, kV}) key(shell, vk, true);
    for (std::uint16_t vk : {kV, kLeftAlt, kLeftWin}) key(shell, vk, false);
    EXPECT_TRUE(eventually([&] { return app(shell, "WindowsTerminal.exe")["text"] == text; })) << log();
    EXPECT_EQ(app(shell, "notepad.exe")["text"], "");
    EXPECT_EQ(command(shell, "dictation_totals")["dictations"], 1);

    quit(shell, velto);
}

// The lock screen ends a take; the desktop notification says so in words.
TEST_F(TakeFlowTest, LockingThePcEndsTheTakeWithANotificationInWords) {
    prepare("server");
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    auto notices = [&] { return shell.control("GET", "/shell/opened").body["notifications"]; };
    dictate(shell, "let's meet on wednesday", [&] {
        ASSERT_EQ(shell.control("POST", "/shell/desktop/lock", R"({"locked":true})").status, 200);
        ASSERT_TRUE(eventually([&] { return !notices().empty(); })) << log();
    });
    const auto shown = notices();
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["body"], "PC locked \u2013 recording ended, text is in Recent dictations");
    EXPECT_EQ(shell.control("POST", "/shell/desktop/lock", R"({"locked":false})").status, 200);
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::take_flow_test
