#pragma once
// Ogg Opus output of the import: a recorder's own recordings open to a bare run of 40-byte Opus
// packets (20 ms each, mono, 16 kHz), which are wrapped into an Ogg Opus stream before a copy is
// kept; data already in a known container passes unchanged. The takes of a recording that was
// paused and resumed (each an Ogg Opus file of this form) are joined into one stream for the upload.
//
// The stream is fixed byte for byte: serial 54 52 49 4D, OpusHead (pre-skip 312, 16 kHz input) and
// OpusTags (vendor "mirt") on pages 0 and 1, then pages of 50 frames (the last may hold fewer, and
// carries the end-of-stream flag), granule positions 960 per frame. Pages are made and read with
// libogg. Pure computations over bytes in memory; nothing is logged.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::velto_import {

inline constexpr std::uint64_t kMaxAudioBytes = 524'288'000;
inline constexpr std::size_t kFrameBytes = 40;
inline constexpr std::size_t kFramesPerPage = 50;

enum class OggRefusal { NotRecognised = 0, TooLarge = 1 };

// The bytes to keep: the data unchanged (a known container), or a new Ogg Opus stream of its frames.
std::expected<std::string, OggRefusal> to_ogg_opus(std::string_view data);
// One stream of the takes' frames, in take order.
std::expected<std::string, OggRefusal> join_takes(const std::vector<std::string_view>& files);

// Whether the bytes hold what their own form says is one whole recording: an Ogg stream whose
// pages are all there, whole and in order, from its first page to its last; a RIFF file of the
// length its header gives. The other containers velto keeps (FLAC, Matroska, MP3 with its tag, MP4)
// carry nothing further to check and count as whole when they begin as their form begins; bytes that
// begin as no known form does (a first part lost) are not whole.
bool whole_by_its_own_content(std::string_view data);

// One page: header type, granule position, sequence number, packets of under 255 bytes each.
std::string write_ogg_page(std::uint8_t header_type, std::int64_t granule, std::uint32_t sequence,
                           const std::vector<std::string_view>& packets);
// Pages 0 and 1 (OpusHead, OpusTags).
std::string write_opus_headers();
// A frame as the recorder writes them: TOC 0x48, or 0x4B counting one frame, or all zero.
bool is_plausible_frame(std::string_view frame);

}  // namespace velto::core::velto_import
