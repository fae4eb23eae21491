// The real velto's simulated recorders get recordings made from WAV files: the recordings route
// seals a spoken WAV's Opus frames for the recorder's owner (a recorder without one answers 409),
// and a WAV kept for the next take is what the button's take is made from. Each file opens with
// the owner key and decodes to its WAV's length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/recorder/file_opener.h"
#include "platform/wav.h"
#include "speech/sound/opus_frames.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::recorder_recordings_test {
namespace {

constexpr const char* kKey = "5d3a9e0c7b2f4a61c8e9d0b1a2f3e4c5";
namespace frames = speech::sound::opus_frames;

// The seconds of audio a recorder file holds, opened with the key and decoded.
double seconds_in(const std::filesystem::path& file) {
    const auto opened = core::recorder::file_opener::decrypt(read_text(file), {kKey});
    EXPECT_TRUE(opened.has_value()) << file;
    if (!opened) return -1;
    EXPECT_TRUE(opened->complete);
    const auto pcm = frames::decode(opened->audio);
    EXPECT_TRUE(pcm.has_value());
    return pcm ? double(pcm->size()) / frames::kRate : -1;
}

TEST(RecorderRecordings, SpokenWavFilesBecomeTheOwnersRecordings) {
    if (!frames::available()) GTEST_SKIP() << "this build has no libopus";
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng makes the WAV files";
    TempDir dir("velto-e2e-recordings");
    const auto wav_path = dir / "take.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + wav_path.string() + "' 'Remember to send the slides tonight.'").c_str()),
              0);
    const auto wav = read_text(wav_path);
    const auto parsed = platform::read_wav(wav_path);
    ASSERT_TRUE(parsed.has_value());
    const double length = double(parsed->frame_count()) / parsed->format.sample_rate;

    VeltoHome home;
    const std::filesystem::path folder = home.env.at("VELTO_SIM_RECORDERS");
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const ShellReply placed = shell.control("POST", "/shell/recorders", R"({"name":"Desk"})");
    ASSERT_EQ(placed.status, 201);
    const std::string id = placed.body["id"].get<std::string>();
    const std::string base = "/shell/recorders/" + id;

    const ShellReply ownerless = shell.control("POST", base + "/recordings", wav);
    EXPECT_EQ(ownerless.status, 409) << ownerless.body.dump();

    // The recorder takes an owner's key (as a set-up gives it): it keeps it in its own state file.
    const auto state_file = folder / id / "recorder.json";
    auto state = nlohmann::json::parse(read_text(state_file));
    state["ownerKey"] = kKey;
    write_text(state_file, state.dump());

    const ShellReply made = shell.control("POST", base + "/recordings?dir=RECORD&name=REC_20261219093000.opus", wav);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    ASSERT_EQ(made.body["files"].size(), 1u);
    EXPECT_EQ(made.body["files"][0]["name"], "REC_20261219093000.opus");
    EXPECT_EQ(made.body["files"][0]["seconds"], static_cast<int>(length));
    EXPECT_NEAR(seconds_in(folder / id / "files" / "RECORD" / "REC_20261219093000.opus"), length, 0.020);
    // Without a folder and a name: RECORD and the recorder's clock.
    const ShellReply named = shell.control("POST", base + "/recordings", wav);
    ASSERT_EQ(named.status, 201);
    EXPECT_EQ(named.body["files"].size(), 2u);
    for (const auto& f : named.body["files"]) {
        EXPECT_EQ(f["dir"], "RECORD");
        EXPECT_TRUE(f["name"].get<std::string>().starts_with("REC_")) << f.dump();
    }
    EXPECT_EQ(shell.control("POST", base + "/recordings", "not a wav").status, 400);

    // The next take is the queued WAV.
    EXPECT_EQ(shell.control("POST", base + "/recordings?take=next", wav).status, 200);
    const ShellReply started = shell.control("POST", base + "/button", R"({"press":"short"})");
    ASSERT_EQ(started.status, 200);
    const std::string take = started.body["take"].get<std::string>();
    EXPECT_EQ(shell.control("POST", base + "/button", R"({"press":"short"})").status, 200);
    EXPECT_NEAR(seconds_in(folder / id / "files" / "RECORD" / take), length, 0.020);

    EXPECT_EQ(shell.control("GET", "/shell/recorders").body.dump().find(kKey), std::string::npos);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
    EXPECT_FALSE(home.log_has(kKey));
}

}  // namespace
}  // namespace velto::test::recorder_recordings_test
