#include "core/velto_import/ogg_opus.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

namespace velto::core::velto_import {
namespace ogg_opus_test {

// n recorder frames: TOC 0x48 and a counter, so every frame differs.
std::string frames(std::size_t n, std::uint8_t toc = 0x48) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string f(kFrameBytes, '\x11');
        f[0] = static_cast<char>(toc);
        f[1] = static_cast<char>(i & 0xFF);
        f[2] = static_cast<char>((i >> 8) & 0xFF);
        out += f;
    }
    return out;
}

// The stream as the page table draws it, page by page.
std::string expected_stream(const std::string& run) {
    std::string out = write_opus_headers();
    const std::size_t n = run.size() / kFrameBytes;
    for (std::size_t first = 0; first < n; first += kFramesPerPage) {
        const std::size_t last = std::min(first + kFramesPerPage, n);
        std::vector<std::string_view> packets;
        for (std::size_t f = first; f < last; ++f)
            packets.push_back(std::string_view(run).substr(f * kFrameBytes, kFrameBytes));
        out += write_ogg_page(last == n ? 4 : 0, static_cast<std::int64_t>(960 * last),
                              static_cast<std::uint32_t>(2 + first / kFramesPerPage), packets);
    }
    return out;
}

struct Page {
    int header_type;
    std::int64_t granule;
    long sequence;
    int packets;
    long serial;
};
// Every page as libogg reads it (which checks each page's CRC).
std::vector<Page> pages_of(const std::string& stream) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
    std::memcpy(buffer, stream.data(), stream.size());
    ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
    std::vector<Page> pages;
    ogg_page page;
    int got;
    while ((got = ogg_sync_pageout(&sync, &page)) != 0) {
        EXPECT_EQ(got, 1) << "a page that does not check";
        if (got != 1) break;
        pages.push_back({page.header[5], ogg_page_granulepos(&page), ogg_page_pageno(&page), ogg_page_packets(&page),
                         ogg_page_serialno(&page)});
    }
    EXPECT_EQ(sync.fill, sync.returned) << "bytes that are no page";
    ogg_sync_clear(&sync);
    return pages;
}

// The Ogg CRC of RFC 3533, bit by bit: polynomial 04C11DB7, initial 0, no reflection, no final XOR.
std::uint32_t ogg_crc(const std::string& page) {
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One page written out byte by byte, its checksum computed here.
std::string golden_page(std::uint8_t type, std::uint64_t granule, std::uint32_t sequence, const std::string& packet) {
    std::string page = std::string("OggS\0", 5);
    page.push_back(static_cast<char>(type));
    for (int i = 0; i < 8; ++i) page.push_back(static_cast<char>((granule >> (8 * i)) & 0xFF));
    page += std::string("\x54\x52\x49\x4D", 4);
    for (int i = 0; i < 4; ++i) page.push_back(static_cast<char>((sequence >> (8 * i)) & 0xFF));
    page += std::string(4, '\0');
    page.push_back(1);
    page.push_back(static_cast<char>(packet.size()));
    page += packet;
    const auto crc = ogg_crc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return page;
}

TEST(OggOpusTest, OneFrameGivesTheGoldenBytes) {
    const std::string head("OpusHead\x01\x01\x38\x01\x80\x3E\x00\x00\x00\x00\x00", 19);
    const std::string tags("OpusTags\x04\x00\x00\x00mirt\x00\x00\x00\x00", 20);
    const std::string frame = frames(1);
    const std::string golden = golden_page(2, 0, 0, head) + golden_page(0, 0, 1, tags) + golden_page(4, 960, 2, frame);
    EXPECT_EQ(to_ogg_opus(frame), golden);
    EXPECT_EQ(golden.size(), 28u + 19 + 28 + 20 + 28 + 40);
}

TEST(OggOpusTest, FramesBecomeTheStreamThePageTableDraws) {
    for (std::size_t n : {1u, 49u, 50u, 100u, 101u, 7000u}) {
        const std::string run = frames(n);
        auto stream = to_ogg_opus(run);
        ASSERT_TRUE(stream.has_value()) << n;
        EXPECT_EQ(*stream, expected_stream(run)) << n;
        const auto pages = pages_of(*stream);
        ASSERT_EQ(pages.size(), 2 + (n + 49) / 50) << n;
        EXPECT_EQ(pages[0].header_type, 2);
        EXPECT_EQ(pages[1].header_type, 0);
        EXPECT_EQ(pages.back().granule, static_cast<std::int64_t>(960 * n));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].sequence, static_cast<long>(i));
            EXPECT_EQ(static_cast<std::uint32_t>(pages[i].serial), 0x4D495254u);
            EXPECT_EQ(pages[i].header_type == 4, i + 1 == pages.size()) << "end of stream only on the last page";
        }
    }
    // The serial's bytes on the page.
    EXPECT_EQ(write_opus_headers().substr(14, 4), "TRIM");
    const auto hundred = pages_of(*to_ogg_opus(frames(100)));
    EXPECT_EQ(hundred[2].granule, 48000);
    EXPECT_EQ(hundred[3].granule, 96000);
    EXPECT_EQ(pages_of(*to_ogg_opus(frames(101)))[4].granule, 96960);
    // 45 bytes make one frame; the rest is dropped.
    EXPECT_EQ(*to_ogg_opus(frames(1) + "12345"), *to_ogg_opus(frames(1)));
}

TEST(OggOpusTest, KnownContainersPassAndOtherDataIsRefused) {
    const std::string mp4 = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(30, 'x');
    for (const std::string& kept : {std::string("ID3"), std::string("OggS") + frames(2), std::string("RIFF1234WAVE"),
                                    std::string("fLaC"), std::string("\x1A\x45\xDF\xA3", 4), mp4})
        EXPECT_EQ(to_ogg_opus(kept), kept);
    for (const std::string& refused :
         {std::string("ID4"), std::string(39, '\x48'), std::string("KAF1") + frames(100), std::string("1234567")})
        EXPECT_EQ(to_ogg_opus(refused).error(), OggRefusal::NotRecognised) << refused.size();

    // Implausible frames: a tenth passes, more does not; the first batch must be mostly sound.
    auto mixed = [](std::size_t n, std::size_t bad, std::size_t bad_from = 0) {
        std::string run = frames(n);
        for (std::size_t i = bad_from; i < bad_from + bad; ++i)
            run[i * kFrameBytes] = '\x4B', run[i * kFrameBytes + 1] = 2;
        return run;
    };
    EXPECT_TRUE(to_ogg_opus(mixed(100, 10)).has_value());
    EXPECT_EQ(to_ogg_opus(mixed(100, 11)).error(), OggRefusal::NotRecognised);
    EXPECT_EQ(to_ogg_opus(mixed(100'000, 3201)).error(), OggRefusal::NotRecognised);
    EXPECT_TRUE(to_ogg_opus(std::string(40 * 3, '\0')).has_value());  // silence frames are sound
    EXPECT_TRUE(is_plausible_frame(std::string("\x4B\x01") + std::string(38, 'x')));
    EXPECT_FALSE(is_plausible_frame(std::string("\x4B\x02") + std::string(38, 'x')));
}

TEST(OggOpusTest, TakesJoinIntoTheStreamOfAllTheirFrames) {
    const std::string all = frames(100);
    const auto first = *to_ogg_opus(all.substr(0, 30 * kFrameBytes));
    const auto second = *to_ogg_opus(all.substr(30 * kFrameBytes));
    EXPECT_EQ(join_takes({first, second}), to_ogg_opus(all));

    EXPECT_EQ(join_takes({}).error(), OggRefusal::NotRecognised);
    EXPECT_EQ(join_takes({write_opus_headers()}).error(), OggRefusal::NotRecognised);                // headers only
    EXPECT_EQ(join_takes({first.substr(0, first.size() - 10)}).error(), OggRefusal::NotRecognised);  // cut
    std::string long_packet = frames(1) + "x";
    const std::string head_pages = write_opus_headers();
    const std::string odd = head_pages + write_ogg_page(4, 960, 2, {long_packet});
    EXPECT_EQ(join_takes({odd}).error(), OggRefusal::NotRecognised);  // a 41-byte audio packet
}

TEST(OggOpusTest, AStreamIsWholeByItsOwnContentOnlyWithEveryPageInItsPlace) {
    // The stream's pages one by one, as to_ogg_opus writes them: its two header pages, then six of
    // frames, the last one ending the stream.
    const std::string run = frames(300);
    const std::string headers = write_opus_headers();
    std::vector<std::string> pages;
    for (std::size_t first = 0; first < 300; first += kFramesPerPage) {
        std::vector<std::string_view> packets;
        for (std::size_t f = first; f < first + kFramesPerPage; ++f)
            packets.push_back(std::string_view(run).substr(f * kFrameBytes, kFrameBytes));
        pages.push_back(write_ogg_page(first + kFramesPerPage == 300 ? 4 : 0,
                                       static_cast<std::int64_t>(960 * (first + kFramesPerPage)),
                                       static_cast<std::uint32_t>(2 + first / kFramesPerPage), packets));
    }
    const auto stream = [&](std::vector<std::size_t> order) {
        std::string out = headers;
        for (auto i : order) out += pages[i];
        return out;
    };
    ASSERT_EQ(stream({0, 1, 2, 3, 4, 5}), *to_ogg_opus(run));
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    };
    std::string flipped = stream({0, 1, 2, 3, 4, 5});
    flipped[flipped.size() / 2] ^= 0x01;
    const std::string riff = std::string("RIFF\x10\0\0\0WAVEfmt ", 16) + std::string(8, '\0');
    const std::vector<Case> cases = {
        {"whole", stream({0, 1, 2, 3, 4, 5}), true},
        {"a page dropped", stream({0, 1, 3, 4, 5}), false},
        {"two pages swapped", stream({0, 2, 1, 3, 4, 5}), false},
        {"a page repeated", stream({0, 1, 1, 2, 3, 4, 5}), false},
        {"its last page lost", stream({0, 1, 2, 3, 4}), false},
        {"its header pages lost", stream({0, 1, 2, 3, 4, 5}).substr(headers.size()), false},
        {"a byte changed", flipped, false},
        {"bytes after its end", stream({0, 1, 2, 3, 4, 5}) + "tail", false},
        {"a RIFF file of its length", riff, true},
        {"a RIFF file cut short", riff.substr(0, riff.size() - 1), false},
        {"a form with nothing to check", std::string("fLaC") + std::string(20, 'x'), true},
        {"a stream whose first part is lost", stream({0, 1, 2, 3, 4, 5}).substr(7), false},
        {"bytes of no known form", std::string(24, 'x'), false},
        {"nothing", std::string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_by_its_own_content(c.bytes), c.whole) << c.what;
}

}  // namespace ogg_opus_test
}  // namespace velto::core::velto_import
