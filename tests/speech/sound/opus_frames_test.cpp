// The recorder's audio frames: a WAV of any rate becomes 40-byte 20 ms frames that decode back to
// its length, and a sealed recording opens with the owner's key to those frames.
#include "speech/sound/opus_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/recorder/file_opener.h"
#include "platform/wav.h"

namespace velto::speech::sound::opus_frames_test {
namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";

// A 440 Hz tone in 16-bit samples, the same in every channel. The frame count is cut to a whole
// number: 1.23 s at 22,050 Hz is 27,121.5 and gives 27,121.
std::string tone_wav(std::uint32_t rate, std::uint16_t channels, double seconds) {
    platform::Wav wav;
    wav.format = {rate, channels, platform::SampleFormat::I16};
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            wav.i16.push_back(
                static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate)));
    const auto bytes = platform::encode_wav(wav);
    return std::string(bytes.begin(), bytes.end());
}

TEST(OpusFrames, AWavBecomesFramesOfItsLength) {
    if (!opus_frames::available()) GTEST_SKIP() << "this build has no libopus";
    // Neither rate is the 16,000 samples a second that decode gives, and the second WAV has two
    // channels, so resampling and mixing down are both exercised.
    for (const auto& [rate, channels] : {std::pair{22050u, std::uint16_t{1}}, std::pair{48000u, std::uint16_t{2}}}) {
        const auto frames = opus_frames::from_wav(tone_wav(rate, channels, 1.23));
        ASSERT_TRUE(frames.has_value()) << frames.error();
        EXPECT_EQ(frames->size() % opus_frames::kFrameBytes, 0u);
        for (std::size_t at = 0; at < frames->size(); at += 40) {
            // The first byte of an Opus packet is its table of contents. The two values allowed
            // differ only in the low two bits, the frame-count code, so mode and channel count are
            // the same throughout.
            const auto toc = static_cast<std::uint8_t>((*frames)[at]);
            EXPECT_TRUE(toc == 0x48 || toc == 0x4B) << int(toc);
        }
        const auto decoded = opus_frames::decode(*frames);
        ASSERT_TRUE(decoded.has_value());
        // Whole 20 ms frames cannot give exactly 1.23 s, which is 61.5 of them, so a difference of
        // one frame is allowed.
        EXPECT_NEAR(double(decoded->size()) / 16000.0, 1.23, 0.020);
    }
    // Three bytes do not make a 40-byte frame.
    EXPECT_FALSE(opus_frames::decode("odd").has_value());
    EXPECT_FALSE(opus_frames::from_wav("not a wav").has_value());
}

TEST(OpusFrames, ASealedRecordingOpensToItsFrames) {
    if (!opus_frames::available()) GTEST_SKIP() << "this build has no libopus";
    const auto wav = tone_wav(16000, 1, 2.5);
    const auto made = opus_frames::sealed_recording(kKey, wav, {});
    ASSERT_TRUE(made.has_value()) << made.error();
    // 2.5 s of sound is reported as 2 whole seconds.
    EXPECT_EQ(made->seconds, 2u);
    const auto opened = core::recorder::file_opener::decrypt(made->bytes, {kKey});
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->complete);
    EXPECT_EQ(opened->audio, *opus_frames::from_wav(wav));
    // With no WAV the given length decides: 1000 ms are 50 frames of 20 ms, 40 bytes each.
    const auto quiet = opus_frames::sealed_recording(kKey, "", std::chrono::milliseconds(1000));
    ASSERT_TRUE(quiet.has_value());
    EXPECT_EQ(core::recorder::file_opener::decrypt(quiet->bytes, {kKey})->audio.size(), 50u * 40u);
}

}  // namespace
}  // namespace velto::speech::sound::opus_frames_test
