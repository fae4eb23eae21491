#include "platform/wav.h"

#include "platform/file.h"

#include <cstring>
#include <iterator>

namespace velto::platform {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
template <class T>
void copy_samples(const std::uint8_t* from, std::size_t bytes, std::vector<T>& out) {
    out.resize(bytes / sizeof(T));
    // An empty data chunk leaves the vector without storage: memcpy must not see its null pointer.
    if (!out.empty()) std::memcpy(out.data(), from, out.size() * sizeof(T));  // little-endian host
}

}  // namespace

std::size_t Wav::sample_count() const {
    switch (format.sample_format) {
        case SampleFormat::I16: return i16.size();
        case SampleFormat::I32: return i32.size();
        case SampleFormat::F32: return f32.size();
        default: return 0;
    }
}

std::expected<Wav, std::string> parse_wav(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::unexpected("not a WAV file");
    std::size_t at = 12;
    bool have_fmt = false;
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = u32_at(b, at + 4);
        const std::size_t body = at + 8;
        const std::size_t avail = b.size() - body;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return std::unexpected("WAV format chunk is too short");
            tag = u16_at(b, body);
            channels = u16_at(b, body + 2);
            rate = u32_at(b, body + 4);
            bits = u16_at(b, body + 14);
            if (tag == 0xFFFE) {
                if (size < 40 || avail < 40) return std::unexpected("WAV extensible format chunk is too short");
                tag = u16_at(b, body + 24);  // the sub-format GUID starts with the plain format tag
            }
            have_fmt = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!have_fmt) return std::unexpected("WAV data chunk before its format chunk");
            if (channels == 0 || rate == 0) return std::unexpected("WAV file without channels or rate");
            Wav wav;
            wav.format.sample_rate = rate;
            wav.format.channels = channels;
            // A streamed file may leave the data size at its maximum: take what is there.
            const std::size_t bytes = std::min<std::size_t>(size, avail);
            if (tag == 1 && bits == 16) {
                wav.format.sample_format = SampleFormat::I16;
                copy_samples(b.data() + body, bytes, wav.i16);
            } else if (tag == 1 && bits == 32) {
                wav.format.sample_format = SampleFormat::I32;
                copy_samples(b.data() + body, bytes, wav.i32);
            } else if (tag == 3 && bits == 32) {
                wav.format.sample_format = SampleFormat::F32;
                copy_samples(b.data() + body, bytes, wav.f32);
            } else {
                return std::unexpected("unsupported WAV sample format (tag " + std::to_string(tag) + ", " +
                                       std::to_string(bits) + " bits)");
            }
            return wav;
        }
        at = body + size + (size & 1);
    }
    return std::unexpected("WAV file without a data chunk");
}

std::expected<Wav, std::string> read_wav(const std::filesystem::path& path) {
    // A plain file of at most an hour of 48 kHz stereo floats.
    constexpr std::uint64_t kMaxWavBytes = 1400u << 20;
    auto text = read_whole(path, kMaxWavBytes, FollowLinks::Yes);
    if (!text) return std::unexpected("cannot read " + path.string() + ": " + text.error().message());
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    return parse_wav(bytes);
}

std::vector<std::uint8_t> encode_wav(const Wav& wav) {
    const std::uint16_t bits = static_cast<std::uint16_t>(8 * sample_bytes(wav.format.sample_format));
    const std::uint16_t tag = wav.format.sample_format == SampleFormat::F32 ? 3 : 1;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(wav.sample_count() * (bits / 8));
    const std::uint16_t align = static_cast<std::uint16_t>(wav.format.channels * (bits / 8));
    std::vector<std::uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put_u32(b, 36 + data_bytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(b, 16);
    put_u16(b, tag);
    put_u16(b, wav.format.channels);
    put_u32(b, wav.format.sample_rate);
    put_u32(b, wav.format.sample_rate * align);
    put_u16(b, align);
    put_u16(b, bits);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_u32(b, data_bytes);
    const std::size_t at = b.size();
    b.resize(at + data_bytes);
    const void* src = wav.format.sample_format == SampleFormat::I16   ? static_cast<const void*>(wav.i16.data())
                      : wav.format.sample_format == SampleFormat::I32 ? static_cast<const void*>(wav.i32.data())
                                                                      : static_cast<const void*>(wav.f32.data());
    if (data_bytes) std::memcpy(b.data() + at, src, data_bytes);
    return b;
}

}  // namespace velto::platform
