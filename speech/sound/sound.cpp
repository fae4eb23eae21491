/*
 * Synthesises a short chirp and plays it on the default output device. cue checks the setting,
 * play_cue starts a detached thread, and play_tone runs open_and_play there and logs its error.
 * The stream's callback shares a ToneState whose frame counter runs on from block to block, so the
 * thread itself only has to keep the stream open.
 */
#include "speech/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "core/base/try.h"
#include "platform/process.h"

namespace velto::speech::sound {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::sound";
constexpr float kAttack = 0.15f;
constexpr float kDecay = 0.85f;
constexpr float kTwoPi = 6.2831855f;

using platform::SampleFormat;

}  // namespace

float tone_value(Tone tone, std::uint64_t i, std::uint32_t rate) {
    const float t = static_cast<float>(i) / static_cast<float>(rate);
    if (t >= kToneSeconds) return 0.0f;
    const float f0 = tone == Tone::Start ? 660.0f : 880.0f;
    const float c = tone == Tone::Start ? 220.0f : -220.0f;
    // The phase is the integral of a frequency that moves linearly from f0 to f0 + c: 660 to 880
    // Hz for the start tone, 880 to 660 Hz for the other. Multiplying the momentary frequency by t
    // instead would sweep twice as far.
    const float phase = (c * t * t / (2.0f * kToneSeconds) + f0 * t) * kTwoPi;
    const float u = t / kToneSeconds;
    // Rises from 0 to 1 over the first 15 % (21 ms), then falls back to 0 at the end. Both
    // branches give 1 at u = 0.15 because kAttack and kDecay add up to 1, so changing one means
    // changing the other.
    const float envelope = u < kAttack ? u / kAttack : (1.0f - u) / kDecay;
    return std::sin(phase) * envelope * kAmplitude;
}

namespace {
template <class T, class Convert>
void fill_frames(ToneState& state, std::span<T> block, Convert convert) {
    // At least 1, or a channel count of 0 would keep the loop below from advancing.
    const std::size_t ch = std::max<std::size_t>(state.channels, 1);
    for (std::size_t at = 0; at < block.size(); at += ch) {
        const T v = convert(tone_value(state.tone, state.frame, state.rate));
        const std::size_t end = std::min(block.size(), at + ch);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(at), block.begin() + static_cast<std::ptrdiff_t>(end), v);
        ++state.frame;
    }
}
}  // namespace

void tone_callback(ToneState& state, std::span<float> block) {
    fill_frames(state, block, [](float v) { return v; });
}

void tone_callback(ToneState& state, std::span<std::int16_t> block) {
    fill_frames(state, block,
                [](float v) { return static_cast<std::int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); });
}

void on_tone_error(const std::string& text) { core::base::log_debug(kTarget, "tone stream: {}", text); }

namespace {
std::expected<void, std::string> open_and_play(Tone tone, platform::AudioHost& host, core::base::Clock& clock) {
    auto device = host.default_output_device();
    if (!device) return std::unexpected("no output device");
    auto format = device->default_format();
    if (!format) return std::unexpected(format.error());
    if (device->is_capture()) return std::unexpected("the default output device is a capture device");
    if (format->channels == 0) return std::unexpected("the output device has no channels");
    if (format->sample_format != SampleFormat::F32 && format->sample_format != SampleFormat::I16)
        return std::unexpected("unsupported output format " +
                               std::string(platform::format_name(format->sample_format)));

    // std::function may copy the lambda; through the shared pointer all copies advance the same
    // frame counter, and the state lives as long as any of them.
    auto state = std::make_shared<ToneState>(ToneState{format->channels, 0, format->sample_rate, tone});
    platform::OutputCallback data;
    if (format->sample_format == SampleFormat::F32)
        data = std::function<void(std::span<float>)>([state](std::span<float> b) { tone_callback(*state, b); });
    else
        data = std::function<void(std::span<std::int16_t>)>(
            [state](std::span<std::int16_t> b) { tone_callback(*state, b); });

    auto stream =
        host.build_output_stream(device, {format->channels, format->sample_rate}, std::move(data), on_tone_error);
    if (!stream) return std::unexpected(stream.error());
    VELTO_TRY((*stream)->play());
    // The stream is a local and goes away on return, so this sleep is what lets the tone be heard.
    // The tone ends after 0.14 s and tone_value fills the rest with zeros.
    clock.sleep_for(kHold);
    return {};
}
}  // namespace

std::expected<void, std::string> play_tone(Tone tone, platform::AudioHost& host, core::base::Clock& clock) {
    auto result = open_and_play(tone, host, clock);
    if (!result) core::base::log_debug(kTarget, "tone: {}", result.error());
    return result;
}

bool play_cue(Tone tone, std::shared_ptr<platform::AudioHost> host, core::base::Clock& clock) {
    try {
        // The thread owns a share of the host but only refers to the clock, so the clock must
        // outlive the detached thread.
        std::thread([tone, host = std::move(host), &clock] {
            platform::set_thread_name("velto-cue");
            (void)play_tone(tone, *host, clock);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // no thread to play on: the cue is skipped
    }
}

// True means that a thread was started, not that a tone was heard: a device error shows up later,
// in the log only.
bool cue(const CueSettings& settings, Tone tone, std::shared_ptr<platform::AudioHost> host, core::base::Clock& clock) {
    if (!settings.play_sounds()) return false;
    return play_cue(tone, std::move(host), clock);
}

}  // namespace velto::speech::sound
