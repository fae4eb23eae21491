/*
 * Checks the start and stop tones at three levels: the sample function, a whole playback through a
 * simulated output device, and the setting that lets a cue play or not. expected_tone is the
 * common reference, so the code under test is measured against a second calculation of the chirp.
 * Playback sleeps on a test clock. With AudioRig that clock stands still, so a test that plays a
 * tone to its end needs a second thread to move it.
 */
#include "speech/sound/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/speech/support/audio_rig.h"

namespace velto::speech::sound {
namespace {

using platform::SampleFormat;
using test::AudioRig;

// The chirp written out independently in double precision.
double expected_tone(bool start, std::uint64_t i, double rate) {
    const double t = static_cast<double>(i) / rate;
    // The tone ends at 0.14 s, the end itself excluded: at 48 kHz sample 6720 is the first silent
    // one, as 6720 / 48000 = 0.14.
    if (t >= 0.14) return 0.0;
    const double f0 = start ? 660 : 880, sweep = start ? 220 : -220;
    // The phase is the integral of a frequency moving evenly from f0 to f0 + sweep, which is where
    // the halved square term comes from. At the end the start tone has run 660 * 0.14 + 220 * 0.07
    // = 107.8 cycles, and the stop tone 880 * 0.14 - 220 * 0.07, the same.
    const double phase = 2 * std::numbers::pi * (f0 * t + sweep * t * t / (2 * 0.14));
    const double u = t / 0.14;
    // The envelope rises over the first 15% and falls over the rest; both branches give 1 at u =
    // 0.15, so there is no step between them.
    return std::sin(phase) * (u < 0.15 ? u / 0.15 : (1 - u) / 0.85) * 0.08;
}

struct Settings final : CueSettings {
    bool on = true;
    bool play_sounds() const override { return on; }
};

TEST(Sound, ToneIsTheSpecifiedChirp) {
    for (Tone tone : {Tone::Start, Tone::Stop}) {
        const bool start = tone == Tone::Start;
        float peak = 0;
        std::uint64_t peak_at = 0;
        // Runs past sample 6720, so the silence after the tone is compared too.
        for (std::uint64_t i = 0; i < 8000; ++i) {
            const float v = tone_value(tone, i, 48000);
            ASSERT_NEAR(v, expected_tone(start, i, 48000), 2e-4) << i;
            if (std::fabs(v) > peak) peak = std::fabs(v), peak_at = i;
        }
        EXPECT_EQ(tone_value(tone, 0, 48000), 0.0f);
        EXPECT_EQ(tone_value(tone, 6720, 48000), 0.0f);
        // The envelope here is only about 0.000014, far below the 2e-4 tolerance above, so this
        // check alone notices a tone cut one sample short.
        EXPECT_NE(tone_value(tone, 6719, 48000), 0.0f);
        EXPECT_LE(peak, 0.08f);
        EXPECT_GT(peak, 0.079f);
        EXPECT_NEAR(peak_at / 48.0, 21.0, 1.0);  // the envelope tops out at 21 ms
    }
}

TEST(Sound, CueWritesTheChirpToEveryChannelOfTheOutput) {
    struct Case {
        Tone tone;
        SampleFormat format;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    for (const Case c :
         {Case{Tone::Start, SampleFormat::F32, 2, 48000}, Case{Tone::Stop, SampleFormat::F32, 1, 44100},
          Case{Tone::Start, SampleFormat::I16, 2, 48000}, Case{Tone::Stop, SampleFormat::I16, 6, 44100}}) {
        AudioRig rig;
        auto out = rig.speaker("Speakers", {c.rate, c.channels, c.format});
        // play_tone blocks this thread in its hold, so another one must move the clock, and only
        // once the sleep has been seen.
        std::thread release([&] {
            rig.sleeping_for(kHold);
            rig.clock.advance(kHold);
        });
        ASSERT_TRUE(play_tone(c.tone, *rig.host, rig.clock));
        release.join();
        EXPECT_EQ(out->streams_alive(), 0u);
        const auto rendered = out->rendered();
        ASSERT_EQ(rendered.size(), 1u);
        const auto& r = rendered[0];
        const std::size_t frames = (c.format == SampleFormat::F32 ? r.f32.size() : r.i16.size()) / c.channels;
        // 1.2 s of frames, 57600 at 48 kHz; all those after 0.14 s must be silent.
        EXPECT_EQ(frames, c.rate * 6 / 5);
        int crossings = 0;
        double prev = 0;
        std::int16_t i16_peak = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double want = expected_tone(c.tone == Tone::Start, i, c.rate);
            for (std::size_t ch = 0; ch < c.channels; ++ch) {
                if (c.format == SampleFormat::F32) {
                    ASSERT_NEAR(r.f32[i * c.channels + ch], want, 2e-4) << i;
                } else {
                    const std::int16_t got = r.i16[i * c.channels + ch];
                    ASSERT_NEAR(got, want * 32767, 8) << i;
                    i16_peak = std::max<std::int16_t>(i16_peak, static_cast<std::int16_t>(std::abs(got)));
                }
            }
            const double v = c.format == SampleFormat::F32 ? r.f32[i * c.channels] : r.i16[i * c.channels];
            // Needing a nonzero prev counts a run such as -1, 0, 1 once, and the silent tail adds
            // nothing.
            if (i > 0 && ((prev < 0 && v >= 0) || (prev > 0 && v <= 0))) ++crossings;
            prev = v;
        }
        // A sweep between 660 and 880 Hz averages 770 Hz: about 216 zero crossings in 0.14 s.
        EXPECT_NEAR(crossings, 216, 3);
        if (c.format == SampleFormat::I16) {
            // 0.08 * 32767 = 2621.36, so no sample may exceed 2621.
            EXPECT_LE(i16_peak, 2621);
        }
    }
}

TEST(Sound, ToneFailuresAreReportedNotPlayed) {
    struct Case {
        platform::StreamFormat format;
        bool capture;
        const char* error;
    };
    for (const Case c : {Case{{48000, 2, SampleFormat::I32}, false, "unsupported output format I32"},
                         Case{{48000, 2, SampleFormat::U8}, false, "unsupported output format U8"},
                         Case{{48000, 0, SampleFormat::F32}, false, "the output device has no channels"}}) {
        AudioRig rig;
        auto out = rig.host->add_device({.name = "Out", .capture = c.capture, .format = c.format});
        rig.host->set_default_output(out);
        auto r = play_tone(Tone::Start, *rig.host, rig.clock);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(out->streams_built(), 0u);
    }
    AudioRig rig;
    // No speaker has been added to this rig yet, so the host has no default output.
    EXPECT_EQ(play_tone(Tone::Start, *rig.host, rig.clock).error(), "no output device");
    auto out = rig.speaker("Out", {48000, 2, SampleFormat::F32});
    out->set_start_error("device gone");
    EXPECT_EQ(play_tone(Tone::Start, *rig.host, rig.clock).error(), "device gone");
    EXPECT_EQ(out->streams_alive(), 0u);
}

TEST(Sound, CuesPlayOnlyWhileTheSettingIsOn) {
    core::base::ManualClock clock;  // the 1.2 s hold passes at once
    auto host = std::make_shared<platform::sim::SimulatedAudioHost>();
    auto out = host->add_device({.name = "Speakers", .capture = false, .format = {48000, 2, SampleFormat::F32}});
    host->set_default_output(out);
    Settings settings;
    settings.on = false;
    EXPECT_FALSE(cue(settings, Tone::Start, host, clock));
    EXPECT_EQ(out->streams_built(), 0u);

    core::settings::SharedSettings live;
    live.record.playSounds = false;
    EXPECT_FALSE(cue(LiveCueSettings(live), Tone::Start, host, clock));
    EXPECT_EQ(out->streams_built(), 0u);

    live.record.playSounds = true;
    EXPECT_TRUE(cue(LiveCueSettings(live), Tone::Stop, host, clock));
    // The cue plays on a thread of its own. Both conditions are needed, as no stream is alive
    // before the first is built either.
    ASSERT_TRUE(AudioRig::eventually([&] { return out->streams_built() == 1 && out->streams_alive() == 0; }));
    const auto r = out->rendered();
    ASSERT_EQ(r.size(), 1u);
    // The end cue (stop = true) falls from 880 Hz.
    EXPECT_NEAR(r[0].f32[2 * 10], expected_tone(false, 10, 48000), 2e-4);
}

}  // namespace
}  // namespace velto::speech::sound
