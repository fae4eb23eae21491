// Reading whole files back as WAV images: a meeting's with silence in place of what is damaged,
// a held take's only when all of it is there.
#include "core/sealed_audio/sealed_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/sealed_audio/find_record.h"

namespace velto::core::sealed_audio {
namespace {

constexpr std::string_view kTarget = "velto_core::sealed_audio";

AudioError unreadable(std::string text) { return {AudioError::Kind::Other, std::move(text), {}}; }

// The WAV image a read builds: each record's audio in its place and silence in the place of one
// that does not open. Silence before the first record that opens is owed until one does, so that a
// read of which nothing opens writes none.
class WavImage {
public:
    explicit WavImage(std::uint64_t expected) {
        out_.image.reserve(44 + expected);
        out_.image.assign(44, '\0');
    }
    WavRead& read() { return out_; }
    bool any_opened() const { return any_opened_; }

    void add(std::string_view plain) {
        if (owed_ > 0) write_zeros(std::exchange(owed_, 0));
        out_.image += plain;
        any_opened_ = true;
    }
    void stand_in(std::uint64_t bytes) {
        if (any_opened_)
            write_zeros(bytes);
        else
            owed_ += bytes;
    }
    // The image with its header, of whole samples.
    WavRead finish() && {
        if (out_.image.size() % 2 != 0) out_.image.pop_back();
        const std::string header = wav_header(out_.image.size() - 44);
        std::copy(header.begin(), header.end(), out_.image.begin());
        return std::move(out_);
    }

private:
    void write_zeros(std::uint64_t bytes) {
        (void)write_silence(
            [this](std::string_view piece) -> std::expected<void, AudioError> {
                out_.image += piece;
                return {};
            },
            zeros_, bytes);
    }

    WavRead out_;
    std::string zeros_;
    std::uint64_t owed_ = 0;
    bool any_opened_ = false;
};

// How a record that does not open under its label is taken: silence in its place (a damaged record
// of a recording), or the end of the read with the text made for it.
using RecordFailure =
    std::function<std::optional<std::string>(std::uint64_t index, const std::string& error, std::string_view sealed)>;
using RecordLabel = std::function<std::string(std::uint64_t index)>;

std::expected<WavRead, AudioError> read_records(const File& file, const SealedAudioScan& s,
                                                const platform::Sealer& sealer, const RecordLabel& label_of,
                                                const RecordFailure& refuse) {
    WavImage image(std::min(s.plain_bytes, s.file_length));
    WavRead& out = image.read();
    std::optional<std::string> first_failure;
    std::uint64_t pos = 8;
    for (std::uint64_t index = 0; index < s.records; ++index) {
        auto head = file.read_at(pos, 8);
        if (!head) return std::unexpected(head.error());
        const Header h = read_header(*head);
        auto sealed = file.read_at(pos + 8, h.sealed);
        if (!sealed) return std::unexpected(sealed.error());
        pos += 8 + h.sealed;
        out.plain_total += h.plain;
        auto plain = open_record(sealer, label_of(index), *sealed, h.plain);
        if (plain) {
            image.add(*plain);
            continue;
        }
        if (auto refused = refuse(index, plain.error(), *sealed))
            return std::unexpected(AudioError{AudioError::Kind::InvalidData, std::move(*refused), {}});
        core::base::log_warn(kTarget,
                             "sealed audio: record {} of {} does not open ({}); {} bytes of silence stand in for it",
                             index, s.records, plain.error(), h.plain);
        if (!first_failure) first_failure = plain.error();
        ++out.failed_records;
        out.silence_bytes += h.plain;
        image.stand_in(h.plain);
    }
    if (s.records > 0 && !image.any_opened()) return std::unexpected(unreadable(*first_failure));
    return std::move(image).finish();
}

}  // namespace

std::expected<WavRead, AudioError> read_wav(const std::filesystem::path& path, const platform::Sealer& sealer,
                                            std::string_view label) {
    auto file = File::open(path, File::Mode::Read);
    if (!file) return std::unexpected(file.error());
    // Walked just before reading: the file may have grown since it was opened.
    auto length = file->size();
    if (!length) return std::unexpected(length.error());
    if (*length < 8) return std::unexpected(AudioError{AudioError::Kind::InvalidData, "not sealed audio", {}});
    auto magic = file->read_at(0, 8);
    if (!magic) return std::unexpected(magic.error());
    if (*magic != kMagic) return std::unexpected(AudioError{AudioError::Kind::InvalidData, "not sealed audio", {}});
    // The places are told by the first record that opens, bound to the file's key or (a file written
    // before records were bound) under the plain label.
    RecordFinder finder(sealer, label, stream_key(path));
    WavImage image(std::min<std::uint64_t>(*length, std::uint64_t{1} << 30));
    WavRead& out = image.read();
    std::optional<std::string> first_failure;
    // Logged once the read knows how many records the file has.
    std::vector<std::function<void(std::uint64_t records)>> warnings;
    std::uint64_t records = 0;  // records whose headers were read
    // What sealing adds to a record, as the last record that opened tells.
    std::optional<std::uint64_t> overhead;
    std::uint64_t last_plain = 0;  // the plain length of the last record read or stood in for
    std::uint64_t pos = 8;
    std::uint64_t index = 0;
    // Set once a search found no record that opens behind `pos`: later records are not searched for.
    bool nothing_behind = false;
    const auto silence_for = [&](const Header& h, const std::string& error) {
        warnings.push_back([i = index, error, n = h.plain](std::uint64_t of) {
            core::base::log_warn(
                kTarget, "sealed audio: record {} of {} does not open ({}); {} bytes of silence stand in for it", i, of,
                error, n);
        });
        ++out.failed_records;
        out.silence_bytes += h.plain;
        out.plain_total += h.plain;
        image.stand_in(h.plain);
        last_plain = h.plain;
        pos += 8 + h.sealed;
        ++index;
    };
    while (*length >= pos + 8) {
        auto head = file->read_at(pos, 8);
        if (!head) return std::unexpected(head.error());
        // Closed with its end mark: the records end here.
        if (*head == kEndMark) break;
        const Header h = read_header(*head);
        const bool whole = is_valid_header(h) && pos + 8 + h.sealed <= *length;
        std::string failure;
        if (whole) {
            auto sealed = file->read_at(pos + 8, h.sealed);
            if (!sealed) return std::unexpected(sealed.error());
            ++records;
            auto plain = finder.open(*sealed, h.plain, index);
            if (plain) {
                image.add(*plain);
                overhead = h.sealed > h.plain ? h.sealed - h.plain : 0;
                last_plain = h.plain;
                out.plain_total += h.plain;
                pos += 8 + h.sealed;
                ++index;
                continue;
            }
            failure = plain.error();
            if (!first_failure) first_failure = failure;
            // Records under the plain label are not bound to their places: one that does not open
            // is damaged where it stands.
            if (nothing_behind || !finder.bound()) {
                silence_for(h, failure);
                continue;
            }
        }
        // A header that cannot be trusted, or a record that does not open in its place (dropped,
        // moved, damaged, or of a length that covers what follows): the read goes on at the next
        // record that opens in the place it claims, which the file's own.
        std::optional<FoundRecord> found;
        if (!nothing_behind) {
            auto search = finder.find_next(*file, pos, whole ? pos : pos + 1, *length, index);
            if (!search) return std::unexpected(search.error());
            found = *search;
            nothing_behind = !found;
        }
        if (whole && (!found || !finder.bound() || (found->offset == pos && found->place <= index))) {
            silence_for(h, failure);
            continue;
        }
        if (!found) {
            warnings.push_back([at = pos, n = *length - pos](std::uint64_t) {
                core::base::log_warn(kTarget,
                                     "sealed audio: the record header at byte {} is damaged and no record opens "
                                     "behind it; its last {} bytes are skipped",
                                     at, n);
            });
            ++out.failed_records;
            ++out.skipped_records;
            out.skipped_bytes += *length - pos;
            break;
        }
        const bool in_place = finder.bound();
        const std::uint64_t lost = in_place ? found->place - index : 1;
        const std::uint64_t gap = found->offset - pos;
        // About the audio the lost records held, so that what follows keeps its time: their bytes
        // less their headers and what sealing added, or, for records dropped whole, as long as the
        // record before them.
        const std::uint64_t added = overhead.value_or(whole && h.sealed > h.plain ? h.sealed - h.plain : 0);
        std::uint64_t silence = 0;
        if (gap >= lost * (8 + added)) {
            silence = gap - lost * (8 + added);
        } else {
            std::uint64_t each = last_plain;
            if (each == 0) {
                auto next_head = file->read_at(found->offset, 8);
                if (!next_head) return std::unexpected(next_head.error());
                each = read_header(*next_head).plain;
            }
            silence = lost * each;
        }
        silence = std::min(silence, lost * std::uint64_t{kMaxPlain}) & ~std::uint64_t{1};
        // A record that stood out of its place counts as one that did not open, also where no place
        // was lost (a record repeated, or moved behind its followers).
        const std::uint64_t failed = std::max<std::uint64_t>(lost, whole && gap > 0 ? 1 : 0);
        if (whole && lost == 1 && gap == 8 + std::uint64_t{h.sealed}) {
            warnings.push_back([i = index, failure, silence](std::uint64_t of) {
                core::base::log_warn(
                    kTarget, "sealed audio: record {} of {} does not open ({}); {} bytes of silence stand in for it", i,
                    of, failure, silence);
            });
        } else if (whole) {
            warnings.push_back([i = index, failure, gap, lost, silence](std::uint64_t of) {
                core::base::log_warn(kTarget,
                                     "sealed audio: record {} of {} does not open in its place ({}); {} bytes ({} "
                                     "record(s) lost) up to the next record that opens are skipped, {} bytes of "
                                     "silence stand in for them",
                                     i, of, failure, gap, lost, silence);
            });
        } else {
            warnings.push_back([at = pos, gap, lost, silence](std::uint64_t) {
                core::base::log_warn(kTarget,
                                     "sealed audio: the record header at byte {} is damaged; {} bytes ({} record(s)) "
                                     "up to the next record that opens are skipped, {} bytes of silence stand in "
                                     "for them",
                                     at, gap, lost, silence);
            });
        }
        out.failed_records += failed;
        out.skipped_records += failed;
        out.skipped_bytes += gap;
        out.silence_bytes += silence;
        out.plain_total += silence;
        image.stand_in(silence);
        pos = found->offset;
        index = in_place ? found->place : index + 1;
    }
    // The records of the file as far as the read can tell: the places it went through.
    for (const auto& warn : warnings) warn(index);
    // A meeting is never written without its records: a file of none lost them.
    if (records == 0)
        return std::unexpected(
            AudioError{AudioError::Kind::InvalidData, "the audio is damaged: it holds no records", {}});
    if (!image.any_opened()) return std::unexpected(unreadable(first_failure.value_or("no record of it opens")));
    return std::move(image).finish();
}

std::expected<WavRead, AudioError> read_whole_wav(const std::filesystem::path& path, const platform::Sealer& sealer,
                                                  std::string_view label, std::string_view file_key) {
    auto file = File::open(path, File::Mode::Read);
    if (!file) return std::unexpected(file.error());
    auto s = scan(*file);
    if (!s) return std::unexpected(s.error());
    if (!s->has_magic) return std::unexpected(AudioError{AudioError::Kind::InvalidData, "not sealed audio", {}});
    // Written whole and closed with the end mark: anything else lost its end.
    if (!s->closed_cleanly())
        return std::unexpected(AudioError{AudioError::Kind::InvalidData,
                                          fmt::format("the audio is damaged: it ends after {} of its {} bytes without "
                                                      "its end mark",
                                                      s->data_end, s->file_length),
                                          {}});
    const std::uint64_t count = s->records;
    // Nothing is ever written whole without audio: a file of no records lost them.
    if (count == 0)
        return std::unexpected(
            AudioError{AudioError::Kind::InvalidData, "the audio is damaged: it holds no records", {}});
    const auto bound = [&](std::uint64_t index) {
        return record_label(label, file_key, index, index + 1 == count ? IsLast::Yes : IsLast::No);
    };
    const auto not_in_place = [&](std::uint64_t index) {
        return fmt::format(
            "the audio is damaged: record {} of {} is not this file's record for that place (out of "
            "order, repeated, from another file or changed)",
            index, count);
    };
    auto head = file->read_at(8, 8);
    if (!head) return std::unexpected(head.error());
    const Header first = read_header(*head);
    auto first_sealed = file->read_at(16, first.sealed);
    if (!first_sealed) return std::unexpected(first_sealed.error());
    // Held takes were bound from the start: a file whose first record is not (a meeting's file of
    // records under the plain label, say) is not a take.
    if (!open_record(sealer, bound(0), *first_sealed, first.plain))
        return std::unexpected(AudioError{AudioError::Kind::InvalidData, not_in_place(0), {}});
    return read_records(*file, *s, sealer, bound,
                        [&](std::uint64_t index, const std::string&, std::string_view) -> std::optional<std::string> {
                            return not_in_place(index);
                        });
}

}  // namespace velto::core::sealed_audio
