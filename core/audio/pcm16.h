#pragma once
// The one conversion between the float samples of the capture timeline and 16-bit PCM, used
// wherever audio leaves memory (uploads, sealed files on disk) and comes back. Pure functions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::audio {

// The sample clamped to -1.0..1.0, scaled by 32,767 and truncated toward zero; NaN gives 0.
std::int16_t to_pcm16(float sample);
// A 16-bit sample back as a float: divided by 32,767, so that 32,767 gives exactly 1.0.
float from_pcm16(std::int16_t sample);

// Every sample as 16-bit little-endian PCM, two bytes each.
std::string pcm16_bytes(std::span<const float> samples);
// The samples of 16-bit little-endian PCM; a last odd byte is left out.
std::vector<float> samples_of_pcm16(std::string_view bytes);

}  // namespace velto::core::audio
