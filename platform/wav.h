#pragma once
// Reading and writing WAV files of 16-bit or 32-bit integer or 32-bit float samples (plain PCM,
// IEEE float or the extensible header), as made by sox or espeak-ng.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace velto::platform {

struct Wav {
    StreamFormat format;
    // Interleaved samples; only the list of the file's sample format is filled.
    std::vector<std::int16_t> i16;
    std::vector<std::int32_t> i32;
    std::vector<float> f32;
    std::size_t sample_count() const;
    std::size_t frame_count() const { return sample_count() / (format.channels ? format.channels : 1); }
};

std::expected<Wav, std::string> read_wav(const std::filesystem::path& path);
std::expected<Wav, std::string> parse_wav(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encode_wav(const Wav& wav);

}  // namespace velto::platform
