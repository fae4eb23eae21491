// A meeting recorded by the real velto: Ann, signed in, chooses "Start a meeting" in the tray while
// espeak-ng speaks into the simulated microphone and the PC plays a tone through the simulated
// speakers; velto writes the meeting's record and a sealed partial file under its lock, and the
// file's records open under Ann's tag and hold both the voice and the tone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/audio/pcm16.h"
#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "platform/wav.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::meeting_start_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MeetingStartTest : public SignedInRun {
protected:
    MeetingStartTest() : SignedInRun("unused") {
        service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
        service.on("GET", "/v1/me/preferences",
                   ScriptedResponse::json(200, R"({"transcriptionLanguages":[" de-de ","en"]})"));
    }

    fs::path folder() const { return data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn); }

    std::optional<fs::path> partial_file() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            if (e.path().filename().string().ends_with(".partial.velto-audio")) return e.path();
        return std::nullopt;
    }
};

// The strength of one frequency in a stretch of 16 kHz samples (Goertzel), relative to its energy.
double share_of(std::span<const float> s, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / 16000.0;
    double a = 0, b = 0, energy = 0;
    for (float x : s) {
        const double c = x + 2.0 * std::cos(w) * a - b;
        b = a;
        a = c;
        energy += double(x) * x;
    }
    const double power = a * a + b * b - 2.0 * std::cos(w) * a * b;
    return energy > 0 ? power / (energy * s.size() / 2.0) : 0.0;
}

TEST_F(MeetingStartTest, TheTraysStartRecordsTheMicrophoneAndWhatThePcPlaysIntoASealedFile) {
    settings(json{{"speechMode", "server"}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // What the microphone and the speakers will play once the meeting opens them: a sentence, and
    // after three seconds of silence a 1 kHz tone of two seconds.
    say(shell, "This is the microphone speaking in the meeting.");
    platform::Wav tone;
    tone.format = {16000, 1, platform::SampleFormat::I16};
    tone.i16.assign(48000, 0);
    for (int i = 0; i < 32000; ++i)
        tone.i16.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0)));
    const auto bytes = platform::encode_wav(tone);
    const auto played = shell.control("POST", "/shell/speakers/wav", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(played.status, 200) << played.body.dump();

    ASSERT_EQ(shell.click_tray("meeting-start"), 200);
    ASSERT_TRUE(eventually([&] { return log_has("recording (microphone and system sound)"); })) << log();
    // The sealed file grows while the meeting records: wait for about eight seconds of it.
    const auto partial = partial_file();
    ASSERT_TRUE(partial.has_value());
    const auto id = partial->filename().string().substr(0, partial->filename().string().find('.'));
    EXPECT_TRUE(id.starts_with("windows-")) << id;
    ASSERT_TRUE(eventually(
        [&] {
            auto scan = core::sealed_audio::scan_path(*partial);
            return scan && scan->plain_bytes >= 8u * 32000;
        },
        std::chrono::seconds(30)))
        << log();
    EXPECT_TRUE(fs::exists(folder() / (id + ".recording.lock")));

    // The record: Ann's, in the account's first language, with the tray click's language.
    const auto record = core::meeting::read_record(folder(), id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->owner_sub, kAnn);
    EXPECT_EQ(record->language, "de-DE");
    EXPECT_EQ(record->start_click_language, "en");
    EXPECT_TRUE(record->title.starts_with("Meeting on ")) << record->title;

    // The records open under Ann's tag; the voice and the tone are in them.
    platform::KeyFileSealer sealer(home.root() / "config" / "velto" / "sealer.key");
    auto read = core::sealed_audio::read_wav(*partial, sealer, core::sealed_audio::meeting_audio_tag(kAnn));
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(read->failed_records, 0u);
    const auto samples = core::audio::samples_of_pcm16(std::string_view(read->image).substr(44));
    double loudest_tone = 0.0;
    std::size_t voiced = 0;
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600) {
        const std::span<const float> block(samples.data() + at, 1600);
        const double tone_share = share_of(block, 1000.0);
        loudest_tone = std::max(loudest_tone, tone_share);
        double energy = 0;
        for (float x : block) energy += double(x) * x;
        if (energy / 1600 > 1e-4 && tone_share < 0.2) ++voiced;
    }
    EXPECT_GT(loudest_tone, 0.8) << "the tone the speakers played is not in the recording";
    EXPECT_GE(voiced, 5u) << "the voice the microphone heard is not in the recording";

    // The tray offers no second start while it records (its item ends the meeting); a second start
    // from the idle bar is only logged.
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/meeting-start").status, 404);
    ASSERT_EQ(shell.invoke("idle-bar", "idle_bar", {{"action", "record"}}).status, 200);
    EXPECT_TRUE(eventually([&] { return log_has("this second ask is dropped"); })) << log();
    // Quitting keeps it for upload, finished.
    quit(shell, velto);
    EXPECT_FALSE(fs::exists(*partial));
    EXPECT_TRUE(fs::exists(folder() / (id + ".velto-audio")));
}

}  // namespace
}  // namespace velto::test::meeting_start_test
