// Speech recordings made at test time with espeak-ng and sox go through a simulated device and
// come out as 16 kHz mono, compared with sox's own resampling of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "speech/capture/capture.h"
#include "tests/speech/support/audio_rig.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::capture {
namespace {

using platform::SampleFormat;
using test::AudioRig;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::vector<double> to_double(const platform::Wav& wav) {
    std::vector<double> out;
    for (auto v : wav.i16) out.push_back(v / 32767.0);
    for (auto v : wav.i32) out.push_back(static_cast<float>(v) * 4.656613e-10f);
    for (auto v : wav.f32) out.push_back(v);
    return out;
}

// Linear interpolation of the whole signal at once, in double precision.
std::vector<double> reference_linear(const platform::Wav& wav) {
    const auto x = to_double(wav);
    const std::size_t ch = wav.format.channels;
    std::vector<double> mono(x.size() / ch);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < ch; ++c) sum += x[i * ch + c];
        mono[i] = sum / static_cast<double>(ch);
    }
    std::vector<double> out;
    const double step = wav.format.sample_rate / 16000.0;
    for (std::size_t j = 0;; ++j) {
        const double pos = static_cast<double>(j) * step;
        const auto k = static_cast<std::size_t>(pos);
        if (k >= mono.size()) break;
        const double right = k + 1 < mono.size() ? mono[k + 1] : mono[k];
        out.push_back(mono[k] + (right - mono[k]) * (pos - static_cast<double>(k)));
    }
    return out;
}

// A test program that cannot start espeak-ng and sox (a Windows one under wine) reads the recordings
// made beforehand with the same commands (scripts/make-speech-fixtures) from the folder
// VELTO_SPEECH_FIXTURES names.
TEST(CaptureWav, SpokenRecordingBecomesSixteenKilohertzMono) {
    const char* made = std::getenv("VELTO_SPEECH_FIXTURES");
    const bool premade = made && *made;
    if (!premade && (!have("espeak-ng") || !have("sox")))
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech fixtures (scripts/deps installs them)";
    velto::test::TempDir dir("velto-capture-wav");
    const auto speech = dir / "speech.wav";
    if (!premade) {
        ASSERT_TRUE(
            run("espeak-ng -w " + quoted(speech) + " 'Start the meeting notes, then read them back to me slowly.'"));
    }

    struct Case {
        const char* name;
        std::string sox_output;  // output options and channel layout
        std::uint32_t rate;
        std::uint16_t channels;
        SampleFormat format;
        std::size_t block_frames;
    };
    const std::vector<Case> cases{
        {"48 kHz stereo i16", "-b 16 -e signed-integer -r 48000", 48000, 2, SampleFormat::I16, 480},
        {"48 kHz stereo i16, odd blocks", "-b 16 -e signed-integer -r 48000", 48000, 2, SampleFormat::I16, 333},
        {"44.1 kHz mono f32", "-b 32 -e floating-point -r 44100", 44100, 1, SampleFormat::F32, 441},
        {"44.1 kHz six channels i32", "-b 32 -e signed-integer -r 44100", 44100, 6, SampleFormat::I32, 1024},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        const auto device_wav =
            premade ? std::filesystem::path(made) / fmt::format("device-{}.wav", index) : dir / "device.wav";
        const auto reference_wav =
            premade ? std::filesystem::path(made) / fmt::format("reference-{}.wav", index) : dir / "reference.wav";
        std::string remix = c.channels == 1   ? ""
                            : c.channels == 2 ? " remix 1 1v0.5"
                                              : " remix 1 1v0.5 1v0.25 1 1v0.8 1v0.1";
        // Speech limited to 3.5 kHz, as a close-talking microphone would give it, at -3 dB.
        if (!premade) {
            ASSERT_TRUE(run("sox " + quoted(speech) + " " + c.sox_output + " " + quoted(device_wav) +
                            " sinc -3500 gain -n -3" + remix));
        }
        std::string mix;
        for (std::uint16_t ch = 1; ch <= c.channels; ++ch)
            mix += (ch > 1 ? "," : "") + std::to_string(ch) + "v" + std::to_string(1.0 / c.channels);
        if (!premade) {
            ASSERT_TRUE(run("sox " + quoted(device_wav) + " -b 32 -e floating-point " + quoted(reference_wav) +
                            " remix " + mix + " rate 16000"));
        }

        auto wav = platform::read_wav(device_wav);
        ASSERT_TRUE(wav) << wav.error();
        ASSERT_EQ(wav->format, (platform::StreamFormat{c.rate, c.channels, c.format}));
        AudioRig rig;
        auto mic = rig.mic("Simulated microphone", wav->format);
        auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
        ASSERT_TRUE(cap) << cap.error().display();
        EXPECT_GT(mic->push_wav(*wav, c.block_frames), 10u);
        const auto taken = (*cap)->finish();
        const auto& got = taken.samples;

        const auto exact = reference_linear(*wav);
        ASSERT_EQ(got.size(), exact.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], exact[i], 1e-5) << "sample " << i;

        auto sox = platform::read_wav(reference_wav);
        ASSERT_TRUE(sox) << sox.error();
        ASSERT_EQ(sox->format.sample_rate, 16000u);
        ASSERT_EQ(sox->format.channels, 1);
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(sox->f32.size()), 2.0);
        double err = 0, energy = 0;
        for (std::size_t i = 0; i < std::min(got.size(), sox->f32.size()); ++i) {
            err += std::pow(got[i] - sox->f32[i], 2);
            energy += std::pow(sox->f32[i], 2);
        }
        const double relative = std::sqrt(err / energy);
        EXPECT_LT(relative, 0.02) << "relative RMS difference from sox's resampling";
        EXPECT_GT(taken.peak, 0.3f);
        EXPECT_NEAR(static_cast<double>(take_duration_ms(taken)), 1000.0 * wav->frame_count() / c.rate, 1.0);
    }
}

}  // namespace
}  // namespace velto::speech::capture
