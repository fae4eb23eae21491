#pragma once
// The loudness of words said into the simulated microphone, by which the development service tells
// which take's audio holds them: the dev shell's say route sends the envelope of the words it speaks
// with them, and the service compares it with the envelope of each take it is asked to transcribe.
// An envelope is the root mean square of 20 ms windows every 10 ms of 16 kHz mono audio; the two
// ends quieter than a hundredth of the loudest window are left off, so that a take that holds the
// words needs not hold the silence around them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/wav.h"

namespace velto::platform::dev_shell {

inline constexpr std::uint32_t kLoudnessRate = 16'000;
inline constexpr std::size_t kLoudnessWindow = 320;  // 20 ms
inline constexpr std::size_t kLoudnessStep = 160;    // 10 ms

// The envelope of 16 kHz mono samples (-1 to 1), both quiet ends left off; empty for silence.
std::vector<float> loudness_envelope(std::span<const float> samples);
// The envelope of a WAV file's sound, mixed to mono at 16 kHz as the simulated microphone hears it.
std::vector<float> wav_loudness(const Wav& wav);

// Where in the take's envelope (a window index) the words' envelope lies, when it does: the best
// place among those that `taken` (half-open window ranges held by other words) leaves free, if the
// two shapes agree there (a correlation of at least 0.85, and the levels within a half of each
// other, as nothing between the microphone and the take changes the level).
struct LoudnessRange {
    std::size_t from = 0;
    std::size_t to = 0;
};
std::optional<std::size_t> find_loudness(std::span<const float> take, std::span<const float> words,
                                         std::span<const LoudnessRange> taken = {});

}  // namespace velto::platform::dev_shell
