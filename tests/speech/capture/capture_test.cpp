#include "speech/capture/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "core/base/log.h"
#include "speech/meeting/meeting_clock.h"
#include "tests/speech/support/audio_rig.h"
#include "tests/support/log_capture.h"

namespace velto::speech::capture {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::StreamFormat;
using test::AudioRig;

std::size_t zeros_before_signal(const std::vector<float>& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == 0.0f) ++n;
    return n;
}

TEST(Capture, AdaptsEverySupportedSampleFormat) {
    struct Case {
        SampleFormat format;
        std::vector<float> expect;
    };
    // At 16 kHz mono the converter passes samples through, so the adapters show directly.
    AudioRig rig;
    auto i16 = rig.mic("i16", {16000, 1, SampleFormat::I16});
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap) << cap.error().display();
    const std::vector<std::int16_t> a{-32768, 32767, 0, 16384};
    EXPECT_EQ(i16->push(std::span<const std::int16_t>(a)), 1u);
    auto taken = (*cap)->finish();
    ASSERT_EQ(taken.samples.size(), 4u);
    EXPECT_FLOAT_EQ(taken.samples[0], -1.0000305f);
    EXPECT_FLOAT_EQ(taken.samples[1], 1.0f);
    EXPECT_FLOAT_EQ(taken.samples[3], 16384.0f / 32767.0f);

    auto i32 = rig.mic("i32", {16000, 1, SampleFormat::I32});
    cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    const std::vector<std::int32_t> b{std::numeric_limits<std::int32_t>::min(), 1 << 30};
    i32->push(std::span<const std::int32_t>(b));
    taken = (*cap)->finish();
    ASSERT_EQ(taken.samples.size(), 2u);
    EXPECT_FLOAT_EQ(taken.samples[0], -1.0f);
    EXPECT_FLOAT_EQ(taken.samples[1], 0.5f);
    EXPECT_FLOAT_EQ(taken.peak, 1.0f);

    auto f32 = rig.mic("f32", {16000, 1, SampleFormat::F32});
    cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    const std::vector<float> c{0.25f, -0.5f};
    f32->push(std::span<const float>(c));
    EXPECT_EQ((*cap)->finish().samples, c);
}

TEST(Capture, OpensAnyRateAndChannelCountOntoTheSixteenKilohertzTimeline) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        SampleFormat format;
    };
    for (const Case c : {Case{48000, 2, SampleFormat::I16}, Case{44100, 1, SampleFormat::F32},
                         Case{44100, 6, SampleFormat::I32}, Case{48000, 5, SampleFormat::F32}}) {
        AudioRig rig;
        auto dev = rig.mic("mic", {c.rate, c.channels, c.format});
        auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
        ASSERT_TRUE(cap) << cap.error().display();
        // One second of audio in blocks of 10 ms.
        for (int i = 0; i < 100; ++i) {
            const std::size_t n = c.rate / 100 * c.channels;
            if (c.format == SampleFormat::I16)
                dev->push(std::span<const std::int16_t>(std::vector<std::int16_t>(n, 1000)));
            if (c.format == SampleFormat::I32)
                dev->push(std::span<const std::int32_t>(std::vector<std::int32_t>(n, 1 << 24)));
            if (c.format == SampleFormat::F32) dev->push(std::span<const float>(std::vector<float>(n, 0.5f)));
        }
        auto taken = (*cap)->finish();
        EXPECT_EQ(taken.samples.size(), 16000u) << c.rate << "/" << c.channels;
        EXPECT_EQ(take_duration_ms(taken), 1000u);
        EXPECT_EQ(taken.channels, c.channels);
        EXPECT_EQ(taken.from_rate, c.rate);
    }
}

TEST(Capture, RefusesSampleFormatsItCannotRead) {
    for (SampleFormat f : {SampleFormat::U8, SampleFormat::I8, SampleFormat::F64, SampleFormat::U16}) {
        AudioRig rig;
        auto dev = rig.mic("odd", {48000, 2, f});
        auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
        ASSERT_FALSE(cap);
        EXPECT_EQ(cap.error().display(),
                  "audio device error: unsupported sample format " + std::string(platform::format_name(f)));
        EXPECT_EQ(dev->streams_built(), 0u);
    }
}

TEST(Capture, MissingDevicesAndHostFailuresBecomeErrors) {
    AudioRig rig;
    auto mic = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_FALSE(mic);
    EXPECT_EQ(mic.error().display(), "no microphone found");
    EXPECT_EQ(mic.error().kind(), CaptureError::Kind::NoDevice);
    auto sys = Capture::open(rig.mics, CaptureSource::SystemAudio);
    ASSERT_FALSE(sys);
    EXPECT_EQ(sys.error().display(), "no speaker/headset output to record from");

    auto dev = rig.mic("Busy mic", {48000, 2, SampleFormat::F32});
    dev->set_build_error("Couldn't initialize the audio client (0x8889000A)");
    auto busy = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().display(), "audio device error: Couldn't initialize the audio client (0x8889000A)");
    EXPECT_TRUE(capture::is_device_in_use(busy.error().text()));

    dev->set_build_error(std::nullopt);
    dev->set_start_error("device went away");
    auto late = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "device went away");
    EXPECT_EQ(dev->streams_alive(), 0u);  // a stream that did not start is dropped
}

TEST(Capture, DeviceInUseTexts) {
    for (const char* text : {"Exclusive mode: AUDCLNT_E_DEVICE_IN_USE", "audclnt_e_device_in_use",
                             "A backend-specific error has occurred: (os error -2004287478)", "HRESULT 0x8889000a"})
        EXPECT_TRUE(capture::is_device_in_use(text)) << text;
    for (const char* text : {"Access is denied. (0x80070005)", "0x8889000", "os error -2004287478"})
        EXPECT_FALSE(capture::is_device_in_use(text)) << text;
    EXPECT_TRUE(capture::is_device_in_use("(OS ERROR -2004287478)"));
}

TEST(Capture, GivesUpOnADeviceThatTakesLongerThanFiveSecondsToOpen) {
    AudioRig rig;
    auto dev = rig.mic("Slow mic", {48000, 2, SampleFormat::F32});
    dev->set_open_delay(6s);
    auto opening = std::async(std::launch::async, [&] { return Capture::open(rig.mics, CaptureSource::Microphone); });
    ASSERT_TRUE(rig.sleeping_for(5s));
    ASSERT_TRUE(rig.sleeping_for(6s));
    rig.clock.advance(5s);
    auto cap = opening.get();
    ASSERT_FALSE(cap);
    EXPECT_EQ(cap.error().display(), "audio device error: opening the audio device took longer than 5 s");
    // The stream opens a second later and is closed again at once.
    rig.clock.advance(1s);
    EXPECT_TRUE(AudioRig::eventually([&] { return dev->streams_built() == 1 && dev->streams_alive() == 0; }));

    // Just inside the limit is fine.
    dev->set_open_delay(4999ms);
    opening = std::async(std::launch::async, [&] { return Capture::open(rig.mics, CaptureSource::Microphone); });
    ASSERT_TRUE(rig.sleeping_for(4999ms));
    rig.clock.advance(4999ms);
    cap = opening.get();
    ASSERT_TRUE(cap) << cap.error().display();
    EXPECT_EQ(dev->streams_playing(), 1u);
}

TEST(Capture, StopFlushesTheConverterAndIsIdempotent) {
    AudioRig rig;
    auto dev = rig.mic("mic", {48000, 1, SampleFormat::F32});
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    std::vector<float> block(481);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 1000.0f;
    dev->push(std::span<const float>(block));
    EXPECT_EQ((*cap)->buffer()->buffer.samples.size(), 160u);
    (*cap)->stop();
    EXPECT_EQ(dev->streams_alive(), 0u);
    auto& s = (*cap)->buffer()->buffer.samples;
    ASSERT_EQ(s.size(), 161u);
    EXPECT_FLOAT_EQ(s.back(), 0.48f);
    (*cap)->stop();
    EXPECT_TRUE((*cap)->restart().has_value());  // a stopped session never reopens
    EXPECT_EQ(dev->streams_built(), 1u);
    EXPECT_EQ((*cap)->finish().samples.size(), 161u);
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 0u);  // a fresh store is left behind
}

TEST(Capture, AStopDoesNotWaitLongerThanThreeSecondsForTheDevice) {
    AudioRig rig;
    auto dev = rig.mic("Stuck mic", {48000, 2, SampleFormat::F32});
    dev->set_close_delay(4s);
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    velto::test::LogCapture logs;
    auto stopping = std::async(std::launch::async, [&] { (*cap)->stop(); });
    ASSERT_TRUE(rig.sleeping_for(3s));
    ASSERT_TRUE(rig.sleeping_for(4s));
    rig.clock.advance(3s);
    stopping.get();
    EXPECT_TRUE(
        logs.contains("velto-capture-Microphone: the audio device did not let go in time; left to close on its own"));
    EXPECT_EQ(dev->streams_alive(), 1u);
    rig.clock.advance(1s);  // the thread closes the stream on its own
    EXPECT_TRUE(AudioRig::eventually([&] { return dev->streams_alive() == 0; }));
}

TEST(Capture, LevelIsTheRootMeanSquareOfTheLast100Milliseconds) {
    AudioRig rig;
    auto dev = rig.mic("mic", {16000, 1, SampleFormat::F32});
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    EXPECT_EQ((*cap)->level(), 0.0f);
    dev->push(std::span<const float>(std::vector<float>{0.3f, -0.4f}));
    EXPECT_NEAR((*cap)->level(), std::sqrt((0.09 + 0.16) / 2), 1e-6);
    dev->push(std::span<const float>(std::vector<float>(1600, 0.1f)));
    EXPECT_NEAR((*cap)->level(), 0.1, 1e-6);  // the first two samples fell out of the window
    dev->push(std::span<const float>(std::vector<float>(1600, 3.0f)));
    EXPECT_EQ((*cap)->level(), 1.0f);
}

TEST(Capture, MeetingPauseDropsBlocksAndLeavesNoSilenceBehind) {
    AudioRig rig;
    auto dev = rig.mic("mic", {16000, 1, SampleFormat::F32});
    auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(rig.clock.steady_now());
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone, meeting);
    ASSERT_TRUE(cap);
    const std::vector<float> ten_ms(160, 0.5f);
    rig.clock.advance(10ms);
    dev->push(std::span<const float>(ten_ms));
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 160u);

    meeting->pause(rig.clock.steady_now());
    for (int i = 0; i < 6000; ++i) {  // a minute of blocks while paused
        rig.clock.advance(10ms);
        dev->push(std::span<const float>(ten_ms));
    }
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 160u);
    meeting->resume(rig.clock.steady_now());
    rig.clock.advance(10ms);
    dev->push(std::span<const float>(ten_ms));
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 320u);
    EXPECT_EQ(zeros_before_signal((*cap)->buffer()->buffer.samples), 0u);
}

TEST(Capture, MeetingMicrophonePadsOnlyBeforeItsFirstBlock) {
    AudioRig rig;
    auto dev = rig.mic("mic", {48000, 2, SampleFormat::I16});
    auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(rig.clock.steady_now());
    rig.clock.advance(2000ms);
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone, meeting);
    ASSERT_TRUE(cap);
    const std::vector<std::int16_t> block(480 * 2, 1000);  // 10 ms
    dev->push(std::span<const std::int16_t>(block));
    // The block began at 1,990 ms of recording time.
    EXPECT_EQ(zeros_before_signal((*cap)->buffer()->buffer.samples), 1990u * 16);
    rig.clock.advance(5000ms);  // later gaps of a microphone are not filled
    dev->push(std::span<const std::int16_t>(block));
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 1990u * 16 + 320);

    // A dictation (no clock) never pads.
    rig.clock.advance(2000ms);
    auto take = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(take);
    rig.clock.advance(2000ms);
    dev->push(std::span<const std::int16_t>(block));
    EXPECT_EQ((*take)->buffer()->buffer.timeline(), 160u);
}

TEST(Capture, SystemSoundFillsGapsBetween201MsAnd30Seconds) {
    struct Case {
        std::chrono::milliseconds gap;
        std::size_t zeros;
    };
    for (const Case c : {Case{5000ms, 80'000}, Case{150ms, 0}, Case{200ms, 0}, Case{201ms, 201 * 16},
                         Case{29'999ms, 29'999 * 16}, Case{30'000ms, 0}, Case{45'000ms, 0}}) {
        AudioRig rig;
        auto out = rig.speaker("Speakers", {16000, 1, SampleFormat::F32});
        auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(rig.clock.steady_now());
        auto cap = Capture::open(rig.mics, CaptureSource::SystemAudio, meeting);
        ASSERT_TRUE(cap) << cap.error().display();
        const std::vector<float> ten_ms(160, 0.25f);
        rig.clock.advance(10ms);
        out->push(std::span<const float>(ten_ms));  // recording time 0 to 10 ms
        rig.clock.advance(c.gap + 10ms);
        out->push(std::span<const float>(ten_ms));
        EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 320 + c.zeros) << c.gap.count();
    }
}

TEST(Capture, StreamErrorsMarkTheSessionLostAndForgetThePick) {
    AudioRig rig;
    auto dev = rig.mic("USB mic", {48000, 2, SampleFormat::F32});
    rig.mics->set_picked_microphone("USB mic");
    velto::test::LogCapture logs;
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    EXPECT_EQ(rig.host->list_calls(), 1u);
    dev->push(std::span<const float>(std::vector<float>(960, 0.1f)));
    dev->fail("the device was unplugged");
    EXPECT_TRUE((*cap)->lost());
    EXPECT_TRUE(logs.contains("audio stream error (Microphone): the device was unplugged"));
    EXPECT_FALSE(rig.mics->forget_picked_device());            // already forgotten by the error
    EXPECT_EQ((*cap)->buffer()->buffer.samples.size(), 160u);  // what came before is kept
}

TEST(Capture, RestartFollowsAMovedDeviceAndFillsTheOutage) {
    AudioRig rig;
    auto a = rig.mic("Headset", {48000, 2, SampleFormat::I16});
    auto b = rig.mic("Laptop microphone", {44100, 1, SampleFormat::F32}, false);
    auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(rig.clock.steady_now());
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone, meeting);
    ASSERT_TRUE(cap);
    EXPECT_EQ((*cap)->device_name(), "Headset");
    EXPECT_FALSE((*cap)->device_moved());

    // One second from the headset, then it goes away.
    for (int i = 0; i < 100; ++i) {
        rig.clock.advance(10ms);
        a->push(std::span<const std::int16_t>(std::vector<std::int16_t>(960, 3000)));
    }
    ASSERT_EQ((*cap)->buffer()->buffer.timeline(), 16000u);
    rig.host->remove_device(a);
    rig.host->set_default_input(b);
    EXPECT_TRUE((*cap)->lost());
    EXPECT_TRUE((*cap)->device_moved());
    // The unplugged headset sends nothing more, so nothing lands after its second.
    rig.clock.advance(10ms);
    EXPECT_EQ(a->push(std::span<const std::int16_t>(std::vector<std::int16_t>(960, 3000))), 0u);
    EXPECT_EQ((*cap)->buffer()->buffer.timeline(), 16000u);

    rig.clock.advance(2990ms);
    auto restarted = (*cap)->restart();
    ASSERT_TRUE(restarted) << restarted.error().display();
    EXPECT_FALSE((*cap)->lost());
    EXPECT_EQ((*cap)->device_name(), "Laptop microphone");
    EXPECT_FALSE((*cap)->device_moved());
    EXPECT_EQ(a->streams_alive(), 0u);

    rig.clock.advance(10ms);
    b->push(std::span<const float>(std::vector<float>(441, 0.5f)));
    auto taken = (*cap)->finish();
    // About three seconds of silence sit between the headset's second and the laptop's first block.
    const auto& s = taken.samples;
    std::size_t zeros = 0;
    for (std::size_t i = 16000; i < s.size() && s[i] == 0.0f; ++i) ++zeros;
    EXPECT_EQ(zeros, 3000u * 16);
    EXPECT_EQ(s.size(), 16000u + 3000 * 16 + 160);
    EXPECT_EQ(taken.from_rate, 44100u);
}

TEST(Capture, AFailedRestartKeepsTheSessionLost) {
    AudioRig rig;
    auto a = rig.mic("Headset", {48000, 2, SampleFormat::F32});
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap);
    rig.host->remove_device(a);
    auto r = (*cap)->restart();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "no microphone found");
    EXPECT_TRUE((*cap)->lost());
    EXPECT_FALSE((*cap)->device_name().has_value());
    auto c = rig.mic("Back again", {48000, 2, SampleFormat::F32});
    EXPECT_TRUE((*cap)->restart());
    EXPECT_FALSE((*cap)->lost());
    EXPECT_EQ(c->streams_playing(), 1u);
}

TEST(Capture, APickedMicrophoneThatFailsIsLookedUpOnceMore) {
    AudioRig rig;
    auto fallback = rig.mic("Built-in", {48000, 2, SampleFormat::F32});
    auto usb = rig.mic("USB mic", {48000, 2, SampleFormat::F32}, false);
    rig.mics->set_picked_microphone("USB mic");
    rig.mics->refresh_picked_device();  // cached as found
    usb->set_build_error("the device was disconnected");
    // Unplugged, but still in the cache: the first attempt fails, the second finds the default.
    rig.host->remove_device(usb);
    velto::test::LogCapture logs;
    auto cap = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap) << cap.error().display();
    EXPECT_EQ((*cap)->device_name(), "Built-in");
    EXPECT_TRUE(
        logs.contains("the picked microphone did not open (audio device error: the audio device is not present); "
                      "looking for it again"));

    // A present pick that keeps failing is tried twice and its error returned.
    auto bad = rig.mic("Bad mic", {48000, 2, SampleFormat::F32}, false);
    bad->set_build_error("no luck");
    rig.mics->set_picked_microphone("Bad mic");
    rig.mics->refresh_picked_device();
    auto failed = Capture::open(rig.mics, CaptureSource::Microphone);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "audio device error: no luck");
}

TEST(Capture, LiveDevicesDeliverOnTheirOwnInRealTime) {
    auto source = std::make_shared<platform::Wav>();
    source->format = {16000, 1, SampleFormat::F32};
    for (int i = 0; i < 1000; ++i) source->f32.push_back(static_cast<float>(i) / 1000.0f);
    auto host = std::make_shared<platform::sim::SimulatedAudioHost>();
    auto mic = host->add_device({.name = "Live",
                                 .capture = true,
                                 .format = source->format,
                                 .live = true,
                                 .live_source = source,
                                 .block_frames = 160});
    host->set_default_input(mic);
    auto mics = std::make_shared<capture::MicrophoneChoice>(host, core::base::system_clock());
    auto cap = Capture::open(mics, CaptureSource::Microphone);
    ASSERT_TRUE(cap) << cap.error().display();
    ASSERT_TRUE(AudioRig::eventually([&] {
        std::lock_guard lk((*cap)->buffer()->mu);
        return (*cap)->buffer()->buffer.timeline() >= 2400;
    }));
    auto taken = (*cap)->finish();
    EXPECT_EQ(mic->streams_alive(), 0u);
    ASSERT_GE(taken.samples.size(), 2400u);
    for (std::size_t i = 0; i < taken.samples.size(); ++i) ASSERT_EQ(taken.samples[i], source->f32[i % 1000]) << i;

    // The process's own host has such a microphone, delivering silence.
    auto own = Capture::open(capture::process_microphones(), CaptureSource::Microphone);
    ASSERT_TRUE(own) << own.error().display();
    EXPECT_TRUE(AudioRig::eventually([&] {
        std::lock_guard lk((*own)->buffer()->mu);
        return (*own)->buffer()->buffer.timeline() >= 160;
    }));
    EXPECT_EQ((*own)->finish().peak, 0.0f);
}

TEST(Capture, OpenWithKeepsFillingTheGivenStore) {
    AudioRig rig;
    auto dev = rig.mic("mic", {16000, 1, SampleFormat::F32});
    auto store = std::make_shared<core::audio::SharedCaptureBuffer>();
    store->buffer.samples.assign(100, 0.1f);
    store->buffer.drained = 50;
    auto meeting = std::make_shared<speech::meeting::PausableMeetingClock>(rig.clock.steady_now());
    auto cap = Capture::open_with(rig.mics, CaptureSource::Microphone, meeting, store);
    ASSERT_TRUE(cap);
    EXPECT_EQ((*cap)->buffer(), store);
    rig.clock.advance(10ms);
    dev->push(std::span<const float>(std::vector<float>(160, 0.2f)));
    std::vector<float> out;
    meeting::drain_with_silence(*store, meeting::Padding::Silence, 20, out);
    EXPECT_EQ(out.size(), 100u + 160 + 10);  // padded up to 20 ms (320 samples with the 50 drained)
    EXPECT_EQ(store->buffer.drained, 320u);
    EXPECT_TRUE(store->buffer.samples.empty());
    meeting::drain_with_silence(*store, meeting::Padding::None, 1000, out);
    EXPECT_EQ(store->buffer.drained, 320u);
}

}  // namespace
}  // namespace velto::speech::capture
