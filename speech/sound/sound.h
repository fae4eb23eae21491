#pragma once
// Cue tones: a short synthesised chirp on the default output device when a take starts (rising)
// or ends (falling), played only while the person's `playSounds` setting is on. Each cue opens,
// plays and closes its own stream on a short-lived thread of its own, so the caller never waits
// for the audio device; failures are only logged.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/base/runtime.h"
#include "core/settings/shared.h"
#include "platform/audio_host.h"

namespace velto::speech::sound {

inline constexpr float kToneSeconds = 0.14f;
inline constexpr float kAmplitude = 0.08f;
inline constexpr std::chrono::milliseconds kHold{1200};

// Which of the two cue tones: the rising start tone or the falling stop tone.
enum class Tone { Start, Stop };

// What a cue needs of the settings: whether cue tones are on, read under the settings' own lock.
class CueSettings {
public:
    virtual ~CueSettings() = default;
    virtual bool play_sounds() const = 0;
};

// The run's live settings record, read under its lock.
class LiveCueSettings final : public CueSettings {
public:
    explicit LiveCueSettings(core::settings::SharedSettings& settings) : settings_(settings) {}
    bool play_sounds() const override {
        std::lock_guard lk(settings_.lock);
        return settings_.record.playSounds;
    }

private:
    core::settings::SharedSettings& settings_;
};

// Per cue stream: the frame size, the frame counter (kept from block to block), rate and kind.
struct ToneState {
    std::uint16_t channels = 1;
    std::uint64_t frame = 0;
    std::uint32_t rate = 48000;
    Tone tone = Tone::Start;
};

// The tone's value at frame `i`: 0 from 0.14 s on.
float tone_value(Tone tone, std::uint64_t i, std::uint32_t rate);
void tone_callback(ToneState& state, std::span<float> block);
void tone_callback(ToneState& state, std::span<std::int16_t> block);
void on_tone_error(const std::string& text);

// The cue thread's body: open the default output, play the tone, hold the stream 1.2 s, drop it.
// The failure text is also logged.
std::expected<void, std::string> play_tone(Tone tone, platform::AudioHost& host, core::base::Clock& clock);
// Starts the cue thread and does not wait for it. False when no thread could be started.
bool play_cue(Tone tone, std::shared_ptr<platform::AudioHost> host, core::base::Clock& clock);
// The start or the stop cue, when the setting is on. True when a cue started.
bool cue(const CueSettings& settings, Tone tone, std::shared_ptr<platform::AudioHost> host,
         core::base::Clock& clock = core::base::system_clock());

}  // namespace velto::speech::sound
