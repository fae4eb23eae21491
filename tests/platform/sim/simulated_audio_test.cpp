#include "platform/sim/simulated_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/wav.h"

namespace velto::platform::sim {
namespace {

TEST(Wav, ReadsWhatItWritesInEachSampleFormat) {
    Wav a;
    a.format = {44100, 2, SampleFormat::I16};
    a.i16 = {1, -2, 32767, -32768};
    Wav b;
    b.format = {48000, 1, SampleFormat::I32};
    b.i32 = {1 << 30, -5};
    Wav c;
    c.format = {16000, 6, SampleFormat::F32};
    c.f32 = std::vector<float>(12, 0.25f);
    for (const Wav& w : {a, b, c}) {
        auto back = parse_wav(encode_wav(w));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->format, w.format);
        EXPECT_EQ(back->i16, w.i16);
        EXPECT_EQ(back->i32, w.i32);
        EXPECT_EQ(back->f32, w.f32);
    }
    EXPECT_EQ(c.frame_count(), 2u);
}

TEST(Wav, ReadsAnEmptyDataChunk) {
    for (auto format : {SampleFormat::I16, SampleFormat::I32, SampleFormat::F32}) {
        Wav empty;
        empty.format = {16000, 1, format};
        auto back = parse_wav(encode_wav(empty));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->sample_count(), 0u);
    }
}

TEST(Wav, ReadsTheExtensibleHeaderAndRefusesWhatItCannotRead) {
    Wav w;
    w.format = {48000, 4, SampleFormat::F32};
    w.f32 = {0.5f, 0.25f, 0.0f, -1.0f};
    auto bytes = encode_wav(w);
    // Rewrite the format chunk in its extensible form (tag 0xFFFE, sub-format float).
    std::vector<std::uint8_t> ext(bytes.begin(), bytes.begin() + 20);
    ext[16] = 40;  // chunk size
    std::vector<std::uint8_t> fmt(bytes.begin() + 20, bytes.begin() + 36);
    fmt[0] = 0xFE, fmt[1] = 0xFF;
    ext.insert(ext.end(), fmt.begin(), fmt.end());
    std::vector<std::uint8_t> extra{22, 0, 32,   0, 0,    0, 0, 0,    3, 0,    0,    0,
                                    0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    ext.insert(ext.end(), extra.begin(), extra.end());
    ext.insert(ext.end(), bytes.begin() + 36, bytes.end());
    auto back = parse_wav(ext);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->format, w.format);
    EXPECT_EQ(back->f32, w.f32);

    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    auto eight_bit = bytes;
    eight_bit[34] = 8;
    for (const Case& c :
         {Case{{}, "not a WAV file"},
          Case{std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 36), "WAV file without a data chunk"},
          Case{eight_bit, "unsupported WAV sample format (tag 3, 8 bits)"}}) {
        auto r = parse_wav(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(read_wav("/nonexistent/velto.wav"));
}

TEST(SimulatedAudio, StreamsFollowTheirDeviceAndStopWhenDropped) {
    SimulatedAudioHost host;
    auto mic = host.add_device({.name = "Mic", .capture = true, .format = {16000, 1, SampleFormat::I16}});
    auto out = host.add_device({.name = "Out", .capture = false, .format = {48000, 2, SampleFormat::F32}});
    std::vector<std::int16_t> got;
    std::vector<std::string> errors;
    auto in_cb = std::function<void(std::span<const std::int16_t>)>(
        [&](std::span<const std::int16_t> b) { got.insert(got.end(), b.begin(), b.end()); });
    auto on_err = [&](const std::string& e) { errors.push_back(e); };

    // A callback of another sample type, a wrong format and playing to a microphone are refused.
    EXPECT_FALSE(
        host.build_input_stream(mic, {1, 16000}, std::function<void(std::span<const float>)>([](auto) {}), on_err));
    EXPECT_FALSE(host.build_input_stream(mic, {2, 16000}, in_cb, on_err));
    EXPECT_FALSE(
        host.build_output_stream(mic, {1, 16000}, std::function<void(std::span<std::int16_t>)>([](auto) {}), on_err));

    auto stream = host.build_input_stream(mic, {1, 16000}, in_cb, on_err);
    ASSERT_TRUE(stream);
    const std::vector<std::int16_t> block{1, 2, 3};
    EXPECT_EQ(mic->push(std::span<const std::int16_t>(block)), 0u);  // not playing yet
    ASSERT_TRUE((*stream)->play());
    EXPECT_EQ(mic->push(std::span<const std::int16_t>(block)), 1u);
    EXPECT_EQ(mic->push(std::span<const float>(std::vector<float>{0.5f})), 0u);
    host.remove_device(mic);
    EXPECT_EQ(errors, std::vector<std::string>{"the audio device was removed"});
    // Like a real device, an unplugged one sends nothing after its error: no blocks, no more errors.
    EXPECT_EQ(mic->push(std::span<const std::int16_t>(block)), 0u);
    mic->fail("late");
    EXPECT_EQ(errors.size(), 1u);
    stream->reset();
    EXPECT_EQ(mic->push(std::span<const std::int16_t>(block)), 0u);
    EXPECT_EQ(got, block);
    EXPECT_EQ(mic->streams_alive(), 0u);
    EXPECT_FALSE(host.build_input_stream(mic, {1, 16000}, in_cb, on_err));  // unplugged

    // Loopback: an input stream on an output device.
    std::size_t loop = 0;
    auto lb = host.build_input_stream(
        out, {2, 48000}, std::function<void(std::span<const float>)>([&](auto b) { loop += b.size(); }), on_err);
    ASSERT_TRUE(lb);
    ASSERT_TRUE((*lb)->play());
    out->push(std::span<const float>(std::vector<float>(960)));
    EXPECT_EQ(loop, 960u);
}

// A live stream's frames so far, read under the lock its callback runs with.
struct FrameCount {
    std::mutex mu;
    std::uint64_t frames = 0;
    std::uint64_t get() {
        std::lock_guard lk(mu);
        return frames;
    }
};

TEST(SimulatedAudio, LiveDevicesKeepRealTimeAndStopAtRemoval) {
    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;
    SimulatedAudioHost host;
    // 1 ms blocks: a feeder that sleeps one period per block falls behind by every wake-up's lateness.
    auto mic = host.add_device(
        {.name = "Live", .capture = true, .format = {16000, 1, SampleFormat::F32}, .live = true, .block_frames = 16});
    FrameCount count;
    std::vector<std::string> errors;
    auto stream = host.build_input_stream(mic, {1, 16000},
                                          std::function<void(std::span<const float>)>([&](std::span<const float> b) {
                                              std::lock_guard lk(count.mu);
                                              count.frames += b.size();
                                          }),
                                          [&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(stream);
    const auto start = Steady::now();
    ASSERT_TRUE((*stream)->play());
    std::this_thread::sleep_for(1500ms);
    const auto ms = [](Steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // Never ahead of real time, and behind it by no more than a moment's scheduling: a feeder held
    // up by a busy machine catches up at its next wake-up, one that drifts never does.
    long long delivered_ms = 0;
    long long looked_ms = 0;
    for (int look = 0; look < 50; ++look) {
        const auto before = Steady::now();
        const std::uint64_t frames = count.get();
        const auto after = Steady::now();
        delivered_ms = static_cast<long long>(frames / 16);
        looked_ms = ms(before - start);
        EXPECT_LE(delivered_ms, ms(after - start) + 1);
        if (delivered_ms >= looked_ms - 40) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(delivered_ms, looked_ms - 40) << "delivered " << delivered_ms << " ms in " << looked_ms;

    host.remove_device(mic);
    EXPECT_EQ(errors, std::vector<std::string>{"the audio device was removed"});
    const std::uint64_t at_removal = count.get();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count.get(), at_removal);
    const auto drop = Steady::now();
    stream->reset();
    EXPECT_LT(Steady::now() - drop, 500ms);
}

TEST(SimulatedAudio, TheProcessHostHasAMicrophoneAndSpeakers) {
    auto host = system_audio_host();
    ASSERT_TRUE(host->default_input_device());
    ASSERT_TRUE(host->default_output_device());
    EXPECT_TRUE(host->default_input_device()->is_capture());
    EXPECT_FALSE(host->default_output_device()->is_capture());
    EXPECT_EQ(host->input_devices()->size(), 1u);
}

}  // namespace
}  // namespace velto::platform::sim
