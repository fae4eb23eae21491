#pragma once
// Sealed audio files: every piece of audio kept on disk (meeting recordings, their upload parts,
// held dictation takes) is 16 kHz mono 16-bit PCM cut into pieces of at most 64 KiB, each sealed
// with the Sealer under the recording's label and written as one record behind an 8-byte header:
//
//   "veltoA1\n" | records: [u32 plain length 1..65,536][u32 sealed length 1..131,072][sealed bytes] | end mark
//
// (little-endian; the end mark is FF FF FF FF 00 00 00 00). A file grows by whole records, stays
// readable up to its last whole record when cut off at any byte, and carries the end mark when it
// was closed cleanly. Walking a file reads only the headers. Everything here is blocking file work
// without shared state or locks; one writer writes a file at a time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"
#include "platform/sealer.h"

namespace velto::core::sealed_audio {

inline constexpr std::string_view kMagic{"veltoA1\n", 8};
inline constexpr std::string_view kEndMark{"\xFF\xFF\xFF\xFF\0\0\0\0", 8};
inline constexpr std::uint32_t kMaxPlain = 65'536;
inline constexpr std::uint32_t kMaxSealed = 131'072;
inline constexpr std::uint64_t kBytesPerMs = 32;

// The label of meeting audio and held takes: 21 characters, a zero byte, then the owner's id.
inline constexpr std::string_view kMeetingAudioLabel{"velto-fjord-cinder-22\0", 22};
std::string meeting_audio_tag(std::string_view owner_id);

// What went wrong, with the kind the callers act on.
struct AudioError {
    enum class Kind { Io, Other, InvalidData, Unsupported, UnexpectedEof };
    Kind kind = Kind::Io;
    std::string text;
    std::error_code code;  // for Kind::Io
};
AudioError io_error(std::error_code code, std::string_view what);

// An open file, read and written at explicit offsets.
class File {
public:
    enum class Mode { Read, ReadWrite, CreateTruncate, Append };
    static std::expected<File, AudioError> open(const std::filesystem::path& path, Mode mode);
    File() = default;
    File(File&& other) noexcept = default;
    File& operator=(File&& other) noexcept = default;

    std::expected<std::uint64_t, AudioError> size() const;
    // Exactly `n` bytes at `offset`; fewer bytes in the file is an UnexpectedEof error.
    std::expected<std::string, AudioError> read_at(std::uint64_t offset, std::size_t n) const;
    // Up to `n` bytes at `offset`.
    std::expected<std::string, AudioError> read_some_at(std::uint64_t offset, std::size_t n) const;
    std::expected<void, AudioError> write_at(std::uint64_t offset, std::string_view bytes);
    // Writes at the end of the file.
    std::expected<void, AudioError> append(std::string_view bytes);
    std::expected<void, AudioError> truncate(std::uint64_t length);
    std::expected<void, AudioError> sync();
    void close();
    bool is_open() const { return file_.is_open(); }

private:
    File(platform::File file, bool appending) : file_(std::move(file)), appending_(appending) {}
    platform::File file_;
    bool appending_ = false;  // opened with Mode::Append: every write goes to the end
};

// The result of walking a file's headers.
struct SealedAudioScan {
    std::optional<std::uint64_t> last_record;  // offset of the last valid record's header
    std::uint64_t records = 0;
    std::uint64_t plain_bytes = 0;
    std::uint64_t data_end = 0;  // just after the last valid record (8 without one), +8 with the end mark
    std::uint64_t file_length = 0;
    bool has_magic = false;
    bool has_end_mark = false;
    bool closed_cleanly() const { return has_magic && has_end_mark && data_end == file_length; }
};

// One run of valid records from `from`: where it ends and whether the end mark follows it.
struct Walk {
    std::optional<std::uint64_t> last_record;
    std::uint64_t records = 0;
    std::uint64_t plain_bytes = 0;
    std::uint64_t end = 0;  // just after the last valid record (`from` without one), before any end mark
    bool end_mark = false;
};
std::expected<Walk, AudioError> walk(const File& file, std::uint64_t from, std::uint64_t file_length);

std::expected<SealedAudioScan, AudioError> scan(const File& file);
std::expected<SealedAudioScan, AudioError> scan_path(const std::filesystem::path& path);

// A header's two lengths; nothing unless they are in range (the end mark is not a record header).
struct Header {
    std::uint32_t plain = 0;
    std::uint32_t sealed = 0;
};
Header read_header(std::string_view eight_bytes);
bool is_valid_header(const Header& h);

// How a walk takes a whole record: counted, in the run without its plain bytes counted, or not at
// all (the walk stops before it).
enum class RecordTake { Count, Uncounted, Stop };
using TakeRecord = std::function<std::expected<RecordTake, AudioError>(std::uint64_t offset, const Header& h)>;
// A walk that asks `take` about every whole record.
std::expected<Walk, AudioError> walk(const File& file, std::uint64_t from, std::uint64_t file_length,
                                     const TakeRecord& take);

// Opens one record and checks its length against the header's.
std::expected<std::string, std::string> open_record(const platform::Sealer& sealer, std::string_view label,
                                                    std::string_view sealed, std::uint32_t plain_length);

// The records for the plain bytes, as one buffer: pieces of at most 64 KiB, each sealed.
std::expected<std::string, std::string> seal_records(const platform::Sealer& sealer, std::string_view label,
                                                     std::string_view plain);

// A WAV image of a whole file with silence in place of records that do not open in their places
// (the file's places as the first record that opens tells them, its key from its name). A damaged
// header does not end the read: it goes on at the next record that opens in its place, and the
// records skipped count as records that did not open, with silence of about their length. A file
// without any record is damaged (InvalidData), not an empty recording.
struct WavRead {
    std::string image;  // 44-byte header and the audio
    std::uint64_t plain_total = 0;
    std::uint64_t failed_records = 0;  // records that did not open, the skipped ones among them
    std::uint64_t silence_bytes = 0;
    // Records behind damaged headers, read past to the next record that opens in its place.
    std::uint64_t skipped_records = 0;
    std::uint64_t skipped_bytes = 0;
};
std::expected<WavRead, AudioError> read_wav(const std::filesystem::path& path, const platform::Sealer& sealer,
                                            std::string_view label);
// The 44-byte header of 16 kHz mono 16-bit PCM with `data_size` bytes of audio (capped to fit).
std::string wav_header(std::uint64_t data_size);

// Writes `count` zero bytes to `sink` (called with pieces of at most 64 KiB of `zeros`, which is
// grown once to 64 KiB and kept by the caller between calls).
template <class Sink>
auto write_silence(Sink&& sink, std::string& zeros, std::uint64_t count) -> decltype(sink(std::string_view())) {
    if (zeros.size() < kMaxPlain) zeros.resize(kMaxPlain, '\0');
    while (count > 0) {
        const std::size_t piece = count < kMaxPlain ? static_cast<std::size_t>(count) : kMaxPlain;
        if (auto r = sink(std::string_view(zeros.data(), piece)); !r) return r;
        count -= piece;
    }
    return {};
}

// Meeting audio, written as it is recorded, binds each record to its file and place as well: record
// i of a file is sealed under stream_label(label, stream_key(file), i), so a record dropped, moved,
// repeated or copied in from another file no longer opens where it stands (such a record reads as
// a damaged one: silence, counted and logged). Whether a file is cut short is told by its end mark,
// as before. Files written before records were bound (every record under the plain label) still
// read as they did; which form a file has is told by the first of its records that opens.
inline constexpr std::string_view kStreamPlaceLabel{"\0velto-stream\0", 14};
std::string stream_label(std::string_view label, std::string_view file_key, std::uint64_t index);
// The key of a meeting file: its name up to its first dot, so that it stays the same when the file
// is renamed ("<id>" for "<id>.partial.velto-audio" and "<id>.velto-audio", "<id>-part2" for
// "<id>-part2.velto-audio.split").
std::string stream_key(const std::filesystem::path& path);

// The labels the records of one file open under, by their places.
class RecordPlaces {
public:
    static RecordPlaces bound(std::string label, std::string file_key);
    // A file written before records were bound: every record under the plain label.
    static RecordPlaces unbound(std::string label);
    std::string label_of(std::uint64_t index) const;
    bool is_bound() const { return bound_; }
    const std::string& label() const { return label_; }
    const std::string& file_key() const { return key_; }

private:
    RecordPlaces(bool bound, std::string label, std::string key)
        : bound_(bound), label_(std::move(label)), key_(std::move(key)) {}
    bool bound_ = true;
    std::string label_;
    std::string key_;
};
// The places of a file's records: unbound when the first of its records that opens at all opens
// under the plain label, bound (under its key) otherwise, also when none opens.
std::expected<RecordPlaces, AudioError> places_of(const File& file, const SealedAudioScan& s,
                                                  const platform::Sealer& sealer, std::string_view label,
                                                  std::string_view file_key);
// The records for the plain bytes sealed in their places, the first at `first_index`.
std::expected<std::string, std::string> seal_records(const platform::Sealer& sealer, const RecordPlaces& places,
                                                     std::uint64_t first_index, std::string_view plain);
// The number of records seal_records makes of `plain_bytes` bytes.
inline std::uint64_t record_count(std::uint64_t plain_bytes) { return (plain_bytes + kMaxPlain - 1) / kMaxPlain; }

// The buffered writer of one open file: seals a record per full 64 KiB buffer.
class SealedAudioWriter {
public:
    // Records under the plain label, as files were written before records were bound.
    SealedAudioWriter(File file, const platform::Sealer& sealer, std::string label);
    // Records in their places, the next one written at `next_index`.
    SealedAudioWriter(File file, const platform::Sealer& sealer, RecordPlaces places, std::uint64_t next_index = 0);
    // Copies the bytes in, flushing each full buffer.
    std::expected<void, AudioError> write(std::string_view plain);
    // Seals what is buffered and appends it; on a write failure the buffer keeps its bytes, on a
    // sealing failure nothing is written.
    std::expected<void, AudioError> flush();
    // Flushes, writes the end mark and hands back the open file; on failure the file is closed.
    std::expected<File, AudioError> finish() &&;

private:
    File file_;
    const platform::Sealer* sealer_;
    RecordPlaces places_;
    std::uint64_t next_index_ = 0;
    std::string buffer_;
};

// Writes a complete file (magic, records, end mark) to an open, empty file: with its records in
// their places, or (the label alone) as files were written before records were bound.
std::expected<File, AudioError> write_file(File file, const platform::Sealer& sealer, const RecordPlaces& places,
                                           std::string_view plain);
std::expected<File, AudioError> write_file(File file, const platform::Sealer& sealer, std::string_view label,
                                           std::string_view plain);

// Files written whole (held dictation takes) bind each record to its place: record i of the file
// named by `file_key` is sealed under record_label(label, file_key, i, whether it is the last), so
// a record that is dropped, moved, repeated or copied in from another file no longer opens where it
// stands, and a file cut short of its last record no longer opens at all. The layout on disk is the
// same; the binding lives only in the label each record is sealed under.
inline constexpr std::string_view kPlaceLabel{"\0velto-place\0", 13};
enum class IsLast : bool { No, Yes };
std::string record_label(std::string_view label, std::string_view file_key, std::uint64_t index, IsLast last);
std::expected<File, AudioError> write_whole_file(File file, const platform::Sealer& sealer, std::string_view label,
                                                 std::string_view file_key, std::string_view plain);
// Reads a file written whole as a WAV image. A file without its end mark, with bytes after it, or
// without any record is damaged (InvalidData), not a shorter or empty recording, and so is one with a
// record that is not bound to its place (InvalidData): held takes have been written bound from the
// start, so a file of records under the plain label alone is a meeting's file, never a held take.
std::expected<WavRead, AudioError> read_whole_wav(const std::filesystem::path& path, const platform::Sealer& sealer,
                                                  std::string_view label, std::string_view file_key);

}  // namespace velto::core::sealed_audio
