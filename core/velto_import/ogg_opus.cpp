#include "core/velto_import/ogg_opus.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace velto::core::velto_import {

namespace {

// "MIRT" read from the high byte down: written little-endian, the page shows 54 52 49 4D.
constexpr std::uint32_t kOggSerial = 0x4D495254;
constexpr std::size_t kOggBatch = 6400;
constexpr std::int64_t kOggSamplesPerFrame = 960;

std::string opus_head() {
    std::string p = "OpusHead";
    p.push_back(1);     // version
    p.push_back(1);     // channels
    p.push_back(0x38);  // pre-skip 312, little-endian
    p.push_back(0x01);
    const std::uint32_t rate = 16000;
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>((rate >> (8 * i)) & 0xFF));
    p.append(2, '\0');  // output gain
    p.push_back(0);     // mapping family
    return p;
}

std::string opus_tags() {
    std::string p = "OpusTags";
    p.append("\x04\0\0\0", 4);
    p.append("mirt");
    p.append(4, '\0');
    return p;
}

// One libogg stream that collects pages into `out`.
class OggWriter {
public:
    explicit OggWriter(std::string& out) : out_(out) { ogg_stream_init(&os_, static_cast<int>(kOggSerial)); }
    ~OggWriter() { ogg_stream_clear(&os_); }
    OggWriter(const OggWriter&) = delete;
    OggWriter& operator=(const OggWriter&) = delete;

    void packet(std::string_view bytes, std::int64_t granule, bool last) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
        p.bytes = static_cast<long>(bytes.size());
        p.b_o_s = packets_ == 0;
        p.e_o_s = last;
        p.granulepos = granule;
        p.packetno = packets_++;
        ogg_stream_packetin(&os_, &p);
    }
    void flush() {
        ogg_page page;
        while (ogg_stream_flush(&os_, &page) != 0) {
            out_.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
            out_.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
    }

private:
    std::string& out_;
    ogg_stream_state os_{};
    std::int64_t packets_ = 0;
};

bool starts_with_bytes(std::string_view data, std::size_t at, std::string_view sig) {
    return data.size() >= at + sig.size() && data.substr(at, sig.size()) == sig;
}

}  // namespace

bool is_plausible_frame(std::string_view frame) {
    if (frame.size() != kFrameBytes) return false;
    const auto b0 = static_cast<unsigned char>(frame[0]);
    if (b0 == 0x48) return true;
    if (b0 == 0x4B && (static_cast<unsigned char>(frame[1]) & 0x3F) == 1) return true;
    return std::all_of(frame.begin(), frame.end(), [](char c) { return c == 0; });
}

std::string write_ogg_page(std::uint8_t header_type, std::int64_t granule, std::uint32_t sequence,
                           const std::vector<std::string_view>& packets) {
    std::string header("OggS", 4);
    header.push_back(0);
    header.push_back(static_cast<char>(header_type));
    for (int i = 0; i < 8; ++i)
        header.push_back(static_cast<char>((static_cast<std::uint64_t>(granule) >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((kOggSerial >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((sequence >> (8 * i)) & 0xFF));
    header.append(4, '\0');  // the checksum, below
    header.push_back(static_cast<char>(packets.size()));
    std::string body;
    for (const auto& p : packets) {
        header.push_back(static_cast<char>(p.size()));
        body.append(p);
    }
    ogg_page page{reinterpret_cast<unsigned char*>(header.data()), static_cast<long>(header.size()),
                  reinterpret_cast<unsigned char*>(body.data()), static_cast<long>(body.size())};
    ogg_page_checksum_set(&page);
    return header + body;
}

std::string write_opus_headers() {
    const std::string head = opus_head(), tags = opus_tags();
    return write_ogg_page(2, 0, 0, {head}) + write_ogg_page(0, 0, 1, {tags});
}

std::expected<std::string, OggRefusal> to_ogg_opus(std::string_view data) {
    const std::uint64_t length = data.size();
    if (length > kMaxAudioBytes) return std::unexpected(OggRefusal::TooLarge);
    if (length < 4) {
        if (data == "ID3") return std::string(data);
        return std::unexpected(OggRefusal::NotRecognised);
    }
    if (starts_with_bytes(data, 0, "KAF1")) return std::unexpected(OggRefusal::NotRecognised);
    for (std::string_view sig : {std::string_view("OggS"), std::string_view("RIFF"), std::string_view("fLaC"),
                                 std::string_view("\x1A\x45\xDF\xA3", 4), std::string_view("ID3")})
        if (starts_with_bytes(data, 0, sig)) return std::string(data);
    if (length < 8) return std::unexpected(OggRefusal::NotRecognised);
    if (starts_with_bytes(data, 4, "ftyp")) return std::string(data);
    if (length < kFrameBytes) return std::unexpected(OggRefusal::NotRecognised);

    const std::uint64_t frames = length / kFrameBytes;
    const std::uint64_t pages = (frames + kFramesPerPage - 1) / kFramesPerPage;
    const std::uint64_t estimate = 41 * frames + 27 * pages + 95;
    if (estimate > kMaxAudioBytes) return std::unexpected(OggRefusal::TooLarge);

    std::string out;
    out.reserve(static_cast<std::size_t>(estimate));
    OggWriter writer(out);
    const std::string head = opus_head(), tags = opus_tags();
    writer.packet(head, 0, false);
    writer.flush();
    writer.packet(tags, 0, false);
    writer.flush();
    std::uint64_t plausible = 0;
    for (std::uint64_t start = 0; start < frames; start += kOggBatch) {
        const std::uint64_t end = std::min<std::uint64_t>(start + kOggBatch, frames);
        for (std::uint64_t f = start; f < end; ++f)
            if (is_plausible_frame(data.substr(f * kFrameBytes, kFrameBytes))) ++plausible;
        const std::uint64_t bad = end - plausible;
        if (10 * bad > frames || (start == 0 && 2 * bad > end)) return std::unexpected(OggRefusal::NotRecognised);
        for (std::uint64_t f = start; f < end; ++f) {
            writer.packet(data.substr(f * kFrameBytes, kFrameBytes),
                          kOggSamplesPerFrame * static_cast<std::int64_t>(f + 1), f + 1 == frames);
            if ((f + 1) % kFramesPerPage == 0 || f + 1 == frames) writer.flush();
        }
    }
    return out;
}

namespace {

struct StreamRead {
    std::vector<std::string> packets;
    // The first page begins the stream (page 0) and the last one ends it.
    bool from_start_to_end = false;
};

// The packets of an Ogg stream: every page whole (libogg checks each page's CRC), of one serial, in
// sequence (a lost page is a hole), and no packet left open.
std::expected<StreamRead, OggRefusal> stream_packets(std::string_view file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream{};
    bool stream_made = false;
    struct Clear {
        ogg_sync_state& sync;
        ogg_stream_state& stream;
        bool& made;
        ~Clear() {
            ogg_sync_clear(&sync);
            if (made) ogg_stream_clear(&stream);
        }
    } clear{sync, stream, stream_made};

    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    if (!buffer) return std::unexpected(OggRefusal::NotRecognised);
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    StreamRead read;
    bool began = false;
    bool ended = false;
    bool after_end = false;
    ogg_page page;
    for (;;) {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got == 0) break;
        if (got < 0) return std::unexpected(OggRefusal::NotRecognised);  // bytes that are no page
        if (ended) after_end = true;
        if (!stream_made) {
            began = ogg_page_bos(&page) != 0 && ogg_page_pageno(&page) == 0;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_made = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0) return std::unexpected(OggRefusal::NotRecognised);
        ended = ogg_page_eos(&page) != 0;
        ogg_packet packet;
        int out;
        while ((out = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (out < 0) return std::unexpected(OggRefusal::NotRecognised);  // a page missing before it
            read.packets.emplace_back(reinterpret_cast<const char*>(packet.packet),
                                      static_cast<std::size_t>(packet.bytes));
        }
    }
    // Bytes left over (a page cut short) or a packet still open at the end.
    if (sync.fill != sync.returned || !stream_made || stream.body_fill != stream.body_returned)
        return std::unexpected(OggRefusal::NotRecognised);
    read.from_start_to_end = began && ended && !after_end;
    return read;
}

std::uint32_t little_endian_u32(std::string_view data, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::expected<std::string, OggRefusal> join_takes(const std::vector<std::string_view>& files) {
    if (files.empty()) return std::unexpected(OggRefusal::NotRecognised);
    std::string frames;
    for (const auto file : files) {
        auto read = stream_packets(file);
        if (!read) return std::unexpected(read.error());
        const auto& packets = read->packets;
        if (packets.size() < 3 || !packets[0].starts_with("OpusHead") || !packets[1].starts_with("OpusTags"))
            return std::unexpected(OggRefusal::NotRecognised);
        for (std::size_t i = 2; i < packets.size(); ++i) {
            if (packets[i].size() != kFrameBytes) return std::unexpected(OggRefusal::NotRecognised);
            frames += packets[i];
            if (frames.size() > kMaxAudioBytes) return std::unexpected(OggRefusal::TooLarge);
        }
    }
    return to_ogg_opus(frames);
}

bool whole_by_its_own_content(std::string_view data) {
    if (data.starts_with("OggS")) {
        const auto read = stream_packets(data);
        return read && read->from_start_to_end;
    }
    if (data.starts_with("RIFF"))
        return data.size() >= 8 && std::uint64_t{little_endian_u32(data, 4)} + 8 == data.size();
    // The other containers velto keeps carry nothing further to check, but they must begin as
    // their form begins: bytes that start elsewhere lost their beginning.
    for (std::string_view sig :
         {std::string_view("fLaC"), std::string_view("\x1A\x45\xDF\xA3", 4), std::string_view("ID3")})
        if (data.starts_with(sig)) return true;
    return data.size() >= 8 && data.substr(4, 4) == "ftyp";
}

}  // namespace velto::core::velto_import
