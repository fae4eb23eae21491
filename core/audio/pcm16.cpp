/*
 * Converts float samples to 16-bit PCM and back, singly or as little-endian byte strings.
 */
#include "core/audio/pcm16.h"

#include <algorithm>
#include <cmath>

namespace velto::core::audio {

// Truncates towards zero: 0.5 becomes 16,383. Since -1 maps to -32,767, the value -32,768 is never
// produced.
std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample)) return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    const float scaled = std::clamp(clamped * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(std::trunc(scaled));
}

float from_pcm16(std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; }

std::string pcm16_bytes(std::span<const float> samples) {
    std::string out(samples.size() * 2, '\0');
    std::size_t at = 0;
    for (float s : samples) {
        // Unsigned, so the shift brings in no sign bits: -2 is 0xFFFE, stored as FE, FF.
        const auto v = static_cast<std::uint16_t>(to_pcm16(s));
        out[at++] = static_cast<char>(v & 0xff);
        out[at++] = static_cast<char>(v >> 8);
    }
    return out;
}

std::vector<float> samples_of_pcm16(std::string_view bytes) {
    std::vector<float> out;
    out.reserve(bytes.size() / 2);
    // A trailing odd byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(bytes[i]);
        const auto hi = static_cast<std::uint8_t>(bytes[i + 1]);
        out.push_back(from_pcm16(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)))));
    }
    return out;
}

}  // namespace velto::core::audio
