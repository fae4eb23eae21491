// A meeting recorded from the home page of the real velto: Ann presses Record, speaks, the PC plays
// a second voice, she pauses (what is said meanwhile stays out), resumes and stops; the stop
// answers once the recording is saved and sealed under her tag. The microphone blocked by Windows
// is refused once and goes through on a second press, and a quit keeps the running meeting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/audio/pcm16.h"
#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "tests/support/meeting_run.h"

namespace velto::test::meeting_commands_e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

const json kNoQuestion = {{"question", json::object()}};

// Ann keeps German and English; no workspace wants the recording notice, the start reports are
// taken, and every new upload is answered with 503, so her recordings stay on this PC.
class MeetingCommandsE2e : public MeetingRun {
protected:
    MeetingCommandsE2e() : MeetingRun(R"(["de-de","en"])") {
        service.on("GET", "/v1/me/recording-notice",
                   ScriptedResponse::json(200, R"({"acknowledgementRequired":false})"));
        service.on("POST", "/v1/me/recording-notice/start", ScriptedResponse::json(200, "{}"));
        service.on("POST", "/v1/recordings", ScriptedResponse::json(503, R"({"error":"unavailable"})"));
    }
    // Velto with Ann signed in, recording the microphone and the system sound.
    void launch() {
        settings(json{{"speechMode", "server"}, {"language", "en"}});
        start();
    }
    // Plays a sentence (espeak-ng) through the simulated speakers; its length in seconds.
    double play(const std::string& sentence) {
        const fs::path wav = dir.path() / "played.wav";
        EXPECT_EQ(run_to_end("/usr/bin/espeak-ng", {"-w", wav.string(), sentence}), 0);
        const auto reply = shell->control("POST", "/shell/speakers/wav", read_text(wav));
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("seconds", 0.0);
    }
    json status() { return command(*shell, "status"); }
};

// The share of 100 ms blocks in [from, to) seconds whose level is that of speech.
double voiced_share(const std::vector<float>& samples, double from, double to) {
    std::size_t blocks = 0, voiced = 0;
    for (auto at = static_cast<std::size_t>(std::max(0.0, from) * 16000);
         at + 1600 <= samples.size() && at < static_cast<std::size_t>(to * 16000); at += 1600) {
        double energy = 0;
        for (std::size_t i = at; i < at + 1600; ++i) energy += double(samples[i]) * samples[i];
        ++blocks;
        voiced += energy / 1600 > 1e-4;
    }
    return blocks ? double(voiced) / blocks : 0.0;
}

TEST_F(MeetingCommandsE2e, RecordPauseResumeAndStopFromTheHomePageKeepOneSealedRecording) {
    launch();
    if (HasFatalFailure()) return;

    // Record.
    EXPECT_EQ(failure_of(*shell, "start_meeting", kNoQuestion), "");
    const auto t0 = Steady::now();
    EXPECT_EQ(status()["meetingRecording"], true);
    const auto partial = partial_file();
    ASSERT_TRUE(partial.has_value()) << log();
    const auto id = ending(".partial.velto-audio").at(0);
    EXPECT_TRUE(fs::exists(folder() / (id + ".recording.lock")));
    const auto record = core::meeting::read_record(folder(), id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->owner_sub, kAnn);
    EXPECT_EQ(record->language, "de-DE");
    EXPECT_EQ(record->start_click_language, "en");
    EXPECT_TRUE(record->title.starts_with("Meeting on ")) << record->title;
    const auto settings_file = read_text(data() / "settings.json");
    EXPECT_NE(settings_file.find(R"("meetingLanguageFor": ")" + std::string(kAnn)), std::string::npos) << settings_file;
    // The start is reported once, in Ann's own space, without an acknowledgement.
    ASSERT_TRUE(eventually([&] { return start_reports().size() == 1; })) << log();
    EXPECT_EQ(start_reports()[0], "{}");

    // One voice into the microphone, after a pause another through the speakers.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double said_at = std::chrono::duration<double>(Steady::now() - t0).count();
    const double said = say(*shell, "The microphone speaks first in this meeting.");
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(said * 1000) + 3000));
    const double played_at = std::chrono::duration<double>(Steady::now() - t0).count();
    const double played = play("And then the speakers answer with a sentence.");
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(played * 1000) + 1500));
    // The file grows by whole records.
    ASSERT_TRUE(eventually([&] {
        auto scan = core::sealed_audio::scan_path(*partial);
        return scan && scan->records >= 2 && scan->data_end == scan->file_length;
    })) << log();

    // Pause: what is said meanwhile never reaches the file.
    EXPECT_EQ(command(*shell, "pause_meeting"), json());
    const auto paused_at = Steady::now();
    EXPECT_EQ(status()["meetingPaused"], true);
    const auto at_pause = core::sealed_audio::scan_path(*partial);
    ASSERT_TRUE(at_pause.has_value());
    say(*shell, "Nobody must ever hear this sentence.");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto still = core::sealed_audio::scan_path(*partial);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->plain_bytes, at_pause->plain_bytes);
    EXPECT_EQ(command(*shell, "resume_meeting"), json());
    const auto pause_length = Steady::now() - paused_at;
    EXPECT_EQ(status()["meetingPaused"], false);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Stop: answered once the recording is saved.
    // The recording ends as the stop begins; the answer comes once the save has ended.
    const double recorded = std::chrono::duration<double>(Steady::now() - t0 - pause_length).count();
    EXPECT_EQ(command(*shell, "stop_meeting"), json());
    const auto file = folder() / (id + ".velto-audio");
    const auto scan = core::sealed_audio::scan_path(file);
    ASSERT_TRUE(scan.has_value()) << log();
    EXPECT_TRUE(scan->closed_cleanly());
    EXPECT_TRUE(ending(".partial.velto-audio").empty());
    EXPECT_TRUE(ending(".recording.lock").empty());
    const auto saved = core::meeting::read_record(folder(), id);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->duration_ms, scan->plain_bytes / 32);
    EXPECT_NEAR(double(saved->duration_ms) / 1000.0, recorded, 1.5) << log();
    EXPECT_EQ(status()["meetingRecording"], false);
    // Its upload is tried at once and answered 503: it then waits on this PC.
    EXPECT_TRUE(eventually([&] { return status()["pendingMeetings"] == 1; })) << log();
    EXPECT_TRUE(eventually([&] { return heard(*shell, "pending-changed"); }));

    // The records open under Ann's tag; each voice is where it was played, the gap between is quiet.
    platform::KeyFileSealer sealer(home.root() / "config" / "velto" / "sealer.key");
    auto read = core::sealed_audio::read_wav(file, sealer, core::sealed_audio::meeting_audio_tag(kAnn));
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(read->failed_records, 0u);
    const auto samples = core::audio::samples_of_pcm16(std::string_view(read->image).substr(44));
    EXPECT_GT(voiced_share(samples, said_at, said_at + said), 0.3);
    EXPECT_GT(voiced_share(samples, played_at, played_at + played), 0.3);
    EXPECT_LT(voiced_share(samples, said_at + said + 1.0, played_at - 0.5), 0.2);
    // After the resume nothing was said: the sentence of the pause is not in the tail.
    const double resumed_at = double(at_pause->plain_bytes) / 32000.0;
    EXPECT_LT(voiced_share(samples, resumed_at + 0.5, double(samples.size()) / 16000.0), 0.2);

    // Nothing runs any more: a second stop does nothing.
    EXPECT_EQ(command(*shell, "stop_meeting"), json());
    quit(*shell, *velto);
}

TEST_F(MeetingCommandsE2e, ABlockedMicrophoneIsRefusedOnceAndAQuitKeepsTheMeetingThatRecords) {
    launch();
    if (HasFatalFailure()) return;
    ASSERT_EQ(shell->control("POST", "/shell/desktop/microphone-privacy", R"({"allowed":false})").status, 200);
    EXPECT_EQ(failure_of(*shell, "start_meeting", kNoQuestion), "meeting.startMicBlocked");
    EXPECT_EQ(status()["meetingRecording"], false);
    // A second press within 30 s records all the same.
    EXPECT_EQ(failure_of(*shell, "start_meeting", kNoQuestion), "");
    EXPECT_EQ(status()["meetingRecording"], true);
    const auto id = ending(".partial.velto-audio").at(0);
    ASSERT_TRUE(eventually([&] { return partial_bytes() > 8; })) << log();

    // A workspace id that is not one starts nothing else and says why.
    EXPECT_EQ(failure_of(*shell, "start_meeting", {{"question", {{"acknowledgeIn", json::array({"a b"})}}}}),
              "meeting.startFailed");

    ASSERT_EQ(shell->control("POST", "/shell/exit-request", R"({"code": 0})").status, 200);
    EXPECT_EQ(velto->wait(), 0);
    EXPECT_TRUE(log_has("meeting " + id + " kept for upload as " + id + ".velto-audio")) << log();
    const auto scan = core::sealed_audio::scan_path(folder() / (id + ".velto-audio"));
    ASSERT_TRUE(scan.has_value());
    EXPECT_TRUE(scan->closed_cleanly());
}

TEST_F(MeetingCommandsE2e, ATrayStartAsksTheHomePageFirstWhereTheWorkspaceWantsTheNotice) {
    service.on("GET", "/v1/me/recording-notice", ScriptedResponse::json(200, R"({"acknowledgementRequired":true})"));
    launch();
    if (HasFatalFailure()) return;
    // The tray's start records nothing: the home page is told to ask.
    ASSERT_EQ(shell->click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] { return heard(*shell, "meeting-consent"); })) << log();
    EXPECT_TRUE(log_has("meeting: the workspace requires the recording notice; its confirm is asked"));
    EXPECT_EQ(status()["meetingConsentPending"], true);
    EXPECT_EQ(status()["meetingConsentPending"], false) << "taken by the first read";
    EXPECT_EQ(status()["meetingRecording"], false);
    EXPECT_TRUE(ending(".partial.velto-audio").empty());

    // The page asks, Ann confirms: the start is reported as acknowledged in her own space.
    const auto question = command(*shell, "meeting_question");
    EXPECT_EQ(question, json::parse(R"({"ask":true,"required":true,"known":true,"acknowledgeIn":[null]})"));
    EXPECT_EQ(failure_of(*shell, "start_meeting", {{"confirmed", true}, {"question", question}}), "");
    EXPECT_EQ(status()["meetingRecording"], true);
    ASSERT_TRUE(eventually([&] { return start_reports().size() == 1; })) << log();
    EXPECT_EQ(json::parse(start_reports()[0]), json::parse(R"({"acknowledged":true,"surface":"windows"})"));
    // A little more than a second, so that the recording is not set aside as too short to send.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(command(*shell, "stop_meeting"), json());
    std::size_t kept = 0;  // in her folder or one of its outcome folders
    for (const auto& entry : fs::recursive_directory_iterator(folder())) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".velto-audio") && !name.ends_with(".partial.velto-audio")) ++kept;
    }
    EXPECT_EQ(kept, 1u) << log();
    quit(*shell, *velto);
}

}  // namespace
}  // namespace velto::test::meeting_commands_e2e
