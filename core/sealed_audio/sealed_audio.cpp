/*
 * Stores audio as a chain of sealed records behind length headers and builds the labels that tie a
 * record to its position. Reading begins with scan(), whose walk() hops from header to header
 * without opening a record; places_of() takes that result and opens records until one tells which
 * labels the file uses. Writing gathers bytes in SealedAudioWriter, seals them through
 * seal_records() and puts them at the file's current end, so the magic has to go in first and the
 * end mark last. write_whole_file() needs no buffer, because it holds the complete audio and can
 * tell which record is the last.
 */
#include "core/sealed_audio/sealed_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace velto::core::sealed_audio {
namespace {

// The casts go through unsigned char because plain char may be signed: a byte FF would otherwise
// widen to FFFFFFFF and overwrite the higher bytes. The caller guarantees four bytes from `at`.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Low byte first whatever the machine's own order, matching u32_at: 65,536 becomes 00 00 01 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

AudioError other(std::string text) { return {AudioError::Kind::Other, std::move(text), {}}; }

}  // namespace

AudioError io_error(std::error_code code, std::string_view what) {
    return {AudioError::Kind::Io, fmt::format("{}: {}", what, code.message()), code};
}

std::string meeting_audio_tag(std::string_view owner_id) {
    std::string tag;
    tag.reserve(kMeetingAudioLabel.size() + owner_id.size());
    tag += kMeetingAudioLabel;
    tag += owner_id;
    return tag;
}

// File ---------------------------------------------------------------------------------------------

std::expected<File, AudioError> File::open(const std::filesystem::path& path, Mode mode) {
    platform::OpenMode how = platform::OpenMode::Read;
    switch (mode) {
        case Mode::Read: how = platform::OpenMode::Read; break;
        case Mode::ReadWrite: how = platform::OpenMode::ReadWrite; break;
        case Mode::CreateTruncate: how = platform::OpenMode::CreateTruncate; break;
        case Mode::Append: how = platform::OpenMode::Append; break;
    }
    auto file = platform::File::open(path, how, 0600);
    // The error text carries the file's name without its directory.
    if (!file) return std::unexpected(io_error(file.error(), path.filename().string()));
    return File(std::move(*file), mode == Mode::Append);
}

void File::close() { (void)file_.close(); }

std::expected<std::uint64_t, AudioError> File::size() const {
    auto n = file_.size();
    if (!n) return std::unexpected(io_error(n.error(), "file size"));
    return *n;
}

// One read may return less than asked, so it repeats until `n` bytes are there or a read yields 0,
// the end of the file. Bytes past the end are not an error here: the string just comes back
// shorter, possibly empty.
std::expected<std::string, AudioError> File::read_some_at(std::uint64_t offset, std::size_t n) const {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        auto r = file_.read_at(offset + got, std::span<char>(out.data() + got, n - got));
        if (!r) return std::unexpected(io_error(r.error(), "read"));
        if (*r == 0) break;
        got += *r;
    }
    out.resize(got);
    return out;
}

std::expected<std::string, AudioError> File::read_at(std::uint64_t offset, std::size_t n) const {
    auto bytes = read_some_at(offset, n);
    if (bytes && bytes->size() != n)
        return std::unexpected(AudioError{AudioError::Kind::UnexpectedEof, "failed to fill whole buffer", {}});
    return bytes;
}

std::expected<void, AudioError> File::write_at(std::uint64_t offset, std::string_view bytes) {
    if (auto ec = file_.write_at(offset, bytes)) return std::unexpected(io_error(ec, "write"));
    return {};
}

std::expected<void, AudioError> File::append(std::string_view bytes) {
    if (appending_) {
        if (auto ec = file_.write_all(bytes)) return std::unexpected(io_error(ec, "write"));
        return {};
    }
    // Finding the end and writing there are two separate steps, so this holds only while nobody
    // else extends the file in between.
    auto end = size();
    if (!end) return std::unexpected(end.error());
    return write_at(*end, bytes);
}

std::expected<void, AudioError> File::truncate(std::uint64_t length) {
    if (auto ec = file_.truncate(length)) return std::unexpected(io_error(ec, "truncate"));
    return {};
}

std::expected<void, AudioError> File::sync() {
    if (auto ec = file_.flush()) return std::unexpected(io_error(ec, "flush"));
    return {};
}

// Walking ------------------------------------------------------------------------------------------

Header read_header(std::string_view b) { return {u32_at(b, 0), u32_at(b, 4)}; }

// The lower bounds matter as much as the upper ones: eight zero bytes read as lengths 0 and 0 and
// stop a walk, and the end mark reads as 4,294,967,295 and 0, so it can never pass for a record.
bool is_valid_header(const Header& h) {
    return h.plain >= 1 && h.plain <= kMaxPlain && h.sealed >= 1 && h.sealed <= kMaxSealed;
}

std::expected<Walk, AudioError> walk(const File& file, std::uint64_t from, std::uint64_t file_length) {
    return walk(file, from, file_length, {});
}

std::expected<Walk, AudioError> walk(const File& file, std::uint64_t from, std::uint64_t file_length,
                                     const TakeRecord& take) {
    Walk w;
    std::uint64_t pos = from;
    // A rest of 1 to 7 bytes cannot hold a header and ends the walk without an error; the caller
    // sees it as `end` lying before the file's length.
    while (file_length >= pos + 8) {
        auto head = file.read_at(pos, 8);
        if (!head) return std::unexpected(head.error());
        if (*head == kEndMark) {
            w.end_mark = true;
            break;
        }
        const Header h = read_header(*head);
        // A record cut off in its sealed bytes is left out whole. With pos 8 and a sealed length
        // of 1,000 the file must reach 1,016; at 1,015 the walk stops and `end` stays 8.
        if (!is_valid_header(h) || pos + 8 + h.sealed > file_length) break;
        // An empty `take` counts each whole record. Otherwise it is asked before anything is
        // updated, so after Stop the result still describes the run up to the record before.
        auto taken = take ? take(pos, h) : RecordTake::Count;
        if (!taken) return std::unexpected(taken.error());
        if (*taken == RecordTake::Stop) break;
        w.last_record = pos;
        ++w.records;
        if (*taken == RecordTake::Count) w.plain_bytes += h.plain;
        pos += 8 + h.sealed;
    }
    w.end = pos;
    return w;
}

std::expected<SealedAudioScan, AudioError> scan(const File& file) {
    auto length = file.size();
    if (!length) return std::unexpected(length.error());
    SealedAudioScan s;
    s.file_length = *length;
    // Too short for the magic: data_end stays 0 and has_magic false, so closed_cleanly() is false
    // even for an empty file.
    if (*length < 8) return s;
    auto magic = file.read_at(0, 8);
    if (!magic) return std::unexpected(magic.error());
    // A wrong magic is only noted; the records behind it are still walked, and the caller decides
    // what to make of them.
    s.has_magic = *magic == kMagic;
    auto w = walk(file, 8, *length);
    if (!w) return std::unexpected(w.error());
    s.last_record = w->last_record;
    s.records = w->records;
    s.plain_bytes = w->plain_bytes;
    s.has_end_mark = w->end_mark;
    // With one record of 1,000 sealed bytes the walk ends at 1,016 and the end mark brings
    // data_end to 1,024. Bytes after the mark leave data_end below file_length, which
    // closed_cleanly() reports as false.
    s.data_end = w->end + (w->end_mark ? 8 : 0);
    return s;
}

std::expected<SealedAudioScan, AudioError> scan_path(const std::filesystem::path& path) {
    auto file = File::open(path, File::Mode::Read);
    if (!file) return std::unexpected(file.error());
    return scan(*file);
}

// Sealing and opening ------------------------------------------------------------------------------

std::expected<std::string, std::string> open_record(const platform::Sealer& sealer, std::string_view label,
                                                    std::string_view sealed, std::uint32_t plain_length) {
    auto plain = sealer.open(sealed, label);
    if (!plain) return std::unexpected(plain.error());
    // Walks add up the header's plain length without opening the record, so a different real
    // length would put positions counted from headers out of step with the audio.
    if (plain->size() != plain_length)
        return std::unexpected(fmt::format("{} bytes where its header says {}", plain->size(), plain_length));
    return plain;
}

std::expected<std::string, std::string> seal_records(const platform::Sealer& sealer, std::string_view label,
                                                     std::string_view plain) {
    std::string out;
    // The division rounds up, so 65,537 bytes count as 2 pieces. This only reserves memory; a
    // larger result still grows the string.
    out.reserve(plain.size() + 520 * ((plain.size() + kMaxPlain - 1) / kMaxPlain));
    for (std::size_t at = 0; at < plain.size(); at += kMaxPlain) {
        const std::string_view piece = plain.substr(at, kMaxPlain);
        auto sealed = sealer.seal(piece, label);
        if (!sealed) return std::unexpected(sealed.error());
        if (sealed->size() > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(std::string("a sealed record too long"));
        put_u32(out, static_cast<std::uint32_t>(piece.size()));
        put_u32(out, static_cast<std::uint32_t>(sealed->size()));
        out += *sealed;
    }
    return out;
}

// Reading as WAV -----------------------------------------------------------------------------------

std::string wav_header(std::uint64_t data_size) {
    // The cap leaves room for the 36 added below: 4,294,967,259 + 36 is exactly the largest 32-bit
    // value, so the RIFF size cannot wrap round to a small number.
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_size, 4'294'967'259ull));
    std::string h;
    h.reserve(44);
    h += "RIFF";
    put_u32(h, size + 36);
    h += "WAVEfmt ";
    // The format chunk is 16 bytes long: PCM, one channel, 16,000 samples a second, 32,000 bytes a
    // second (16,000 times 2), 2 bytes per sample frame, 16 bits per sample.
    put_u32(h, 16);
    put_u16(h, 1);
    put_u16(h, 1);
    put_u32(h, 16'000);
    put_u32(h, 32'000);
    put_u16(h, 2);
    put_u16(h, 16);
    h += "data";
    put_u32(h, size);
    return h;
}

namespace {

void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string stream_label(std::string_view label, std::string_view file_key, std::uint64_t index) {
    std::string out(label);
    out.append(kStreamPlaceLabel);
    // The index takes a fixed 8 bytes, so the key behind it starts at the same distance from the
    // marker and index and key cannot run into each other.
    put_u64(out, index);
    out.append(file_key);
    return out;
}

std::string stream_key(const std::filesystem::path& path) {
    const auto name = path.filename().u8string();
    const std::string text(name.begin(), name.end());
    // Without a dot find() returns npos and the whole name is the key.
    return text.substr(0, text.find('.'));
}

RecordPlaces RecordPlaces::bound(std::string label, std::string file_key) {
    return RecordPlaces(true, std::move(label), std::move(file_key));
}
RecordPlaces RecordPlaces::unbound(std::string label) { return RecordPlaces(false, std::move(label), {}); }

std::string RecordPlaces::label_of(std::uint64_t index) const {
    return bound_ ? stream_label(label_, key_, index) : label_;
}

// Expects `s` from a scan of this same file: the headers are read again without a range check.
// Each record is tried under its bound label first, then under the plain one, and the first
// success decides for the whole file. If record 0 is damaged and record 1 opens under the plain
// label, the file is unbound. An intact file costs one record read.
std::expected<RecordPlaces, AudioError> places_of(const File& file, const SealedAudioScan& s,
                                                  const platform::Sealer& sealer, std::string_view label,
                                                  std::string_view file_key) {
    auto bound = RecordPlaces::bound(std::string(label), std::string(file_key));
    std::uint64_t pos = 8;
    for (std::uint64_t index = 0; index < s.records; ++index) {
        auto head = file.read_at(pos, 8);
        if (!head) return std::unexpected(head.error());
        const Header h = read_header(*head);
        auto sealed = file.read_at(pos + 8, h.sealed);
        if (!sealed) return std::unexpected(sealed.error());
        // Moves on before the record is tried, so one that opens under neither label still takes
        // up its index and the next is tried under the right one.
        pos += 8 + h.sealed;
        if (open_record(sealer, bound.label_of(index), *sealed, h.plain)) return bound;
        if (open_record(sealer, label, *sealed, h.plain)) return RecordPlaces::unbound(std::string(label));
    }
    return bound;
}

std::expected<std::string, std::string> seal_records(const platform::Sealer& sealer, const RecordPlaces& places,
                                                     std::uint64_t first_index, std::string_view plain) {
    if (!places.is_bound()) return seal_records(sealer, places.label(), plain);
    std::string out;
    out.reserve(plain.size() + 520 * record_count(plain.size()));
    // Each piece is at most kMaxPlain long, so the inner call yields exactly one record per label.
    // With first_index 5 and 70,000 bytes, record 5 holds 65,536 bytes and record 6 the other
    // 4,464.
    for (std::size_t at = 0, index = 0; at < plain.size(); at += kMaxPlain, ++index) {
        auto record = seal_records(sealer, places.label_of(first_index + index), plain.substr(at, kMaxPlain));
        if (!record) return record;
        out += *record;
    }
    return out;
}

std::string record_label(std::string_view label, std::string_view file_key, std::uint64_t index, IsLast last) {
    std::string out(label);
    out.append(kPlaceLabel);
    put_u64(out, index);
    // The last record is sealed with 1 here and the others with 0. In a file of three records cut
    // down to two, record 1 was sealed with 0 but is now expected with 1, so it does not open.
    out += last == IsLast::Yes ? '\1' : '\0';
    out.append(file_key);
    return out;
}

// Writing ------------------------------------------------------------------------------------------

SealedAudioWriter::SealedAudioWriter(File file, const platform::Sealer& sealer, std::string label)
    : SealedAudioWriter(std::move(file), sealer, RecordPlaces::unbound(std::move(label))) {}

// Keeps only a pointer to the sealer, which must outlive the writer. Since flush() appends to what
// the file holds, `next_index` has to be the number of records already in it, or bound records get
// labels that do not match their places.
SealedAudioWriter::SealedAudioWriter(File file, const platform::Sealer& sealer, RecordPlaces places,
                                     std::uint64_t next_index)
    : file_(std::move(file)), sealer_(&sealer), places_(std::move(places)), next_index_(next_index) {
    buffer_.reserve(kMaxPlain);
}

std::expected<void, AudioError> SealedAudioWriter::write(std::string_view plain) {
    while (!plain.empty()) {
        // The buffer never grows past kMaxPlain: 70,000 bytes into an empty one flush a record of
        // 65,536 and leave 4,464 waiting. After a failed flush of a full buffer the next write
        // takes 0 bytes first and flushes again before accepting more.
        const std::size_t take = std::min(plain.size(), kMaxPlain - buffer_.size());
        buffer_.append(plain.substr(0, take));
        plain.remove_prefix(take);
        if (buffer_.size() == kMaxPlain)
            if (auto r = flush(); !r) return r;
    }
    return {};
}

std::expected<void, AudioError> SealedAudioWriter::flush() {
    if (buffer_.empty()) return {};
    auto records = seal_records(*sealer_, places_, next_index_, buffer_);
    if (!records) return std::unexpected(other(records.error()));
    // The end is noted before writing so that a write that fails halfway can be cut back to it; a
    // torn record left there would stop later walks in front of whatever is appended after it.
    auto end = file_.size();
    if (!end) return std::unexpected(end.error());
    if (auto r = file_.write_at(*end, *records); !r) {
        (void)file_.truncate(*end);  // the file ends at a whole record again
        return r;
    }
    // Index and buffer move on only after the write succeeded, so a retry seals the same bytes
    // under the same index. Flushing a part-filled buffer makes a short record that uses up an
    // index of its own.
    next_index_ += record_count(buffer_.size());
    buffer_.clear();
    return {};
}

std::expected<File, AudioError> SealedAudioWriter::finish() && {
    auto fail = [&](AudioError e) -> std::expected<File, AudioError> {
        file_.close();
        return std::unexpected(std::move(e));
    };
    if (auto r = flush(); !r) return fail(r.error());
    // Comes after the flush, because a walk stops at the mark and would not see records behind it.
    // Nothing here calls sync(); the caller can do so on the file it gets back.
    if (auto r = file_.append(kEndMark); !r) return fail(r.error());
    return std::move(file_);
}

std::expected<File, AudioError> write_whole_file(File file, const platform::Sealer& sealer, std::string_view label,
                                                 std::string_view file_key, std::string_view plain) {
    auto fail = [&](AudioError e) -> std::expected<File, AudioError> {
        file.close();
        return std::unexpected(std::move(e));
    };
    if (auto r = file.write_at(0, kMagic); !r) return fail(r.error());
    // The count is needed up front to mark the last record: 131,072 bytes give 2 records, index 0
    // with No and index 1 with Yes. Empty audio gives 0 records, leaving just the magic and the
    // end mark.
    const std::uint64_t count = (plain.size() + kMaxPlain - 1) / kMaxPlain;
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::string_view piece = plain.substr(static_cast<std::size_t>(index * kMaxPlain), kMaxPlain);
        auto record = seal_records(
            sealer, record_label(label, file_key, index, index + 1 == count ? IsLast::Yes : IsLast::No), piece);
        if (!record) return fail(other(record.error()));
        if (auto r = file.append(*record); !r) return fail(r.error());
    }
    if (auto r = file.append(kEndMark); !r) return fail(r.error());
    return file;
}

std::expected<File, AudioError> write_file(File file, const platform::Sealer& sealer, std::string_view label,
                                           std::string_view plain) {
    return write_file(std::move(file), sealer, RecordPlaces::unbound(std::string(label)), plain);
}

std::expected<File, AudioError> write_file(File file, const platform::Sealer& sealer, const RecordPlaces& places,
                                           std::string_view plain) {
    // Must precede the writer's first flush, which appends at the file's end: in an empty file the
    // first record would otherwise land at offset 0 instead of 8, where scan() begins its walk.
    if (auto r = file.write_at(0, kMagic); !r) return std::unexpected(r.error());
    SealedAudioWriter writer(std::move(file), sealer, places);
    if (auto r = writer.write(plain); !r) return std::unexpected(r.error());
    return std::move(writer).finish();
}

}  // namespace velto::core::sealed_audio
