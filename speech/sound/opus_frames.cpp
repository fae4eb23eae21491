/*
 * Turns WAV bytes, silence or float samples into back-to-back Opus packets, and such packets back
 * into samples. from_wav and silence each build one mono buffer and pass it to encode;
 * sealed_recording picks between them by whether the WAV is empty, then seals the result. The
 * packets carry no length prefix, so encode and decode both rely on every packet being exactly
 * kFrameBytes long. Codec state lives for one call only.
 */
#include "speech/sound/opus_frames.h"

#include <algorithm>

#include "core/audio/capture_buffer.h"
#include "core/recorder/kaf1_writer.h"
#include "platform/wav.h"

#if VELTO_HAVE_OPUS
#include <opus/opus.h>
#endif

namespace velto::speech::sound::opus_frames {
namespace {

std::expected<std::vector<float>, std::string> mono_16k(std::string_view bytes) {
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    auto wav = platform::parse_wav(raw);
    if (!wav) return std::unexpected(wav.error());
    std::vector<float> interleaved;
    interleaved.reserve(wav->sample_count());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    for (auto s : wav->i16) interleaved.push_back(static_cast<float>(s) / 32768.0f);
    for (auto s : wav->i32) interleaved.push_back(static_cast<float>(static_cast<double>(s) / 2147483648.0));
    for (auto s : wav->f32) interleaved.push_back(s);
    auto buffer =
        core::audio::buffer_for_device(wav->format.sample_rate, std::max<std::uint16_t>(wav->format.channels, 1));
    core::audio::push_samples(buffer, interleaved);
    core::audio::flush_converter(buffer);
    // The samples are a member of a local, which a plain return would copy, so the move is spelled
    // out.
    return std::move(buffer.samples);
}

}  // namespace

#if VELTO_HAVE_OPUS

bool available() { return true; }

std::expected<std::string, std::string> encode(std::span<const float> samples) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!encoder || error != OPUS_OK) return std::unexpected(std::string("the Opus encoder could not be made"));
    // 16000 bit/s over 20 ms is 320 bits, or 40 bytes. With variable rate off, packets come out at
    // that size, which the check against kFrameBytes below insists on.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    // The simulated recorder's recordings are all this encodes: the lowest complexity keeps the
    // 40-byte frames and encodes a minute in a sixth of the default's time (225 ms against 1.4 s),
    // which a test that makes long recordings on the simulated recorder waits for.
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(0));
    std::string out;
    out.reserve((samples.size() / kFrameSamples + 1) * kFrameBytes);
    std::vector<float> frame(kFrameSamples);
    unsigned char packet[256];
    for (std::size_t at = 0; at < samples.size(); at += kFrameSamples) {
        const auto n = std::min(kFrameSamples, samples.size() - at);
        // Clearing first removes what the previous frame left behind. For 700 samples the loop
        // runs at 0, 320 and 640; the last pass copies 60 samples and leaves 260 zeros. Empty
        // input makes no pass and gives an empty string.
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
        const int made =
            opus_encode_float(encoder, frame.data(), static_cast<int>(kFrameSamples), packet, sizeof packet);
        // This one test catches both a packet of another size and a libopus error, which is
        // returned as a negative number.
        if (made != static_cast<int>(kFrameBytes)) {
            opus_encoder_destroy(encoder);
            return std::unexpected("the Opus encoder made a frame of " + std::to_string(made) + " bytes");
        }
        out.append(reinterpret_cast<const char*>(packet), kFrameBytes);
    }
    opus_encoder_destroy(encoder);
    return out;
}

std::expected<std::vector<float>, std::string> decode(std::string_view frames) {
    if (frames.size() % kFrameBytes) return std::unexpected(std::string("the bytes are no whole 40-byte frames"));
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
    if (!decoder || error != OPUS_OK) return std::unexpected(std::string("the Opus decoder could not be made"));
    std::vector<float> out;
    out.reserve(frames.size() / kFrameBytes * kFrameSamples);
    // Room for 1920 samples, or 120 ms, the longest stretch one Opus packet can hold.
    std::vector<float> pcm(kFrameSamples * 6);
    for (std::size_t at = 0; at < frames.size(); at += kFrameBytes) {
        const int n =
            opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(frames.data() + at),
                              static_cast<opus_int32>(kFrameBytes), pcm.data(), static_cast<int>(pcm.size()), 0);
        if (n < 0) {
            opus_decoder_destroy(decoder);
            return std::unexpected(std::string("a frame did not decode"));
        }
        out.insert(out.end(), pcm.begin(), pcm.begin() + n);
    }
    opus_decoder_destroy(decoder);
    return out;
}

#else

bool available() { return false; }
// from_wav still parses the WAV before it gets here, so bad WAV bytes report the parser's error
// and not this one.
std::expected<std::string, std::string> encode(std::span<const float>) {
    return std::unexpected(std::string("this build has no Opus encoder"));
}
std::expected<std::vector<float>, std::string> decode(std::string_view) {
    return std::unexpected(std::string("this build has no Opus decoder"));
}

#endif

std::expected<std::string, std::string> from_wav(std::string_view wav) {
    auto samples = mono_16k(wav);
    if (!samples) return std::unexpected(samples.error());
    return encode(*samples);
}

std::expected<std::string, std::string> silence(std::chrono::milliseconds length) {
    // Multiplying before dividing keeps short lengths: 20 ms gives 20 * 16000 / 1000 = 320
    // samples, one frame. A negative length counts as zero.
    const std::vector<float> quiet(static_cast<std::size_t>(std::max<std::int64_t>(length.count(), 0)) * kRate / 1000);
    return encode(quiet);
}

std::expected<SealedRecording, std::string> sealed_recording(std::string_view owner_key, std::string_view wav,
                                                             std::chrono::milliseconds length) {
    auto audio = wav.empty() ? silence(length) : from_wav(wav);
    if (!audio) return std::unexpected("the WAV file could not be made into a recording: " + audio.error());
    // Counted from the packets, so the padding of the last frame is included, and then cut to
    // whole seconds: 3000 bytes are 75 frames, 1500 ms, stored as 1.
    const auto seconds = static_cast<std::uint32_t>(audio->size() / kFrameBytes * 20 / 1000);
    auto sealed = core::recorder::kaf1_writer::seal(*audio, owner_key);
    if (!sealed) return std::unexpected("the recording could not be sealed: " + sealed.error());
    return SealedRecording{std::move(*sealed), seconds};
}

}  // namespace velto::speech::sound::opus_frames
