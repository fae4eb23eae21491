#pragma once
// The recorder's audio: 16 kHz mono Opus (VoIP, 16 kbit/s constant rate) in 20 ms frames of exactly
// 40 bytes each, stored back to back. Made here from a WAV file for the simulated recorder's
// recordings, and read back for tests. Built without libopus (a Windows build without it), every
// call answers that Opus is not available.
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::speech::sound::opus_frames {

inline constexpr std::uint32_t kRate = 16000;
inline constexpr std::size_t kFrameSamples = 320;  // 20 ms
inline constexpr std::size_t kFrameBytes = 40;

bool available();
// 16 kHz mono samples (-1 to 1); the last frame is filled up with silence.
std::expected<std::string, std::string> encode(std::span<const float> samples);
// A WAV file's bytes (any rate and channel count the WAV reader takes), mixed to mono and
// converted to 16 kHz first.
std::expected<std::string, std::string> from_wav(std::string_view wav);
// Silence of the given length.
std::expected<std::string, std::string> silence(std::chrono::milliseconds length);
// A recording as the recorder keeps it: the WAV's frames (silence of the length for an empty
// WAV) sealed for the owner key, and its length in whole seconds.
struct SealedRecording {
    std::string bytes;
    std::uint32_t seconds = 0;
};
std::expected<SealedRecording, std::string> sealed_recording(std::string_view owner_key, std::string_view wav,
                                                             std::chrono::milliseconds length);
// The frames back to 16 kHz mono samples; an error for bytes that are no whole frames.
std::expected<std::vector<float>, std::string> decode(std::string_view frames);

}  // namespace velto::speech::sound::opus_frames
