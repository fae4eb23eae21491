#pragma once
// Finding the records of a sealed audio file behind damage, for the reader and the repair alike: a
// header that cannot be trusted, or a record that does not open where it stands, is read past to
// the next record that opens, in its place where the file's records are bound to their places.
// The work of a search is in proportion to the bytes it passes, however many of them look like
// record headers and whatever lengths they claim: at most an open for every 16 bytes passed, and
// eight times those bytes in what the opens read. Only headers whose sealed bytes start as the
// sealer's sealed forms do are opened at all.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sealed_audio/sealed_audio.h"

namespace velto::core::sealed_audio {

inline constexpr std::string_view kSealingProbe = "velto: does sealing work right now?";

// Whether a test text seals and opens back to itself under the label, right now.
bool sealing_works(const platform::Sealer& sealer, std::string_view label);

// Whether the record whose header stands at `offset` is valid, fits in the file and opens.
std::expected<bool, AudioError> record_opens_at(const File& file, std::uint64_t offset, std::uint64_t file_length,
                                                const platform::Sealer& sealer, std::string_view label);

// A record found behind damage: where its header stands and its place among the file's records.
struct FoundRecord {
    std::uint64_t offset = 0;
    std::uint64_t place = 0;
};

// The places of one file's records, told by the first record that opens (bound to the file's key,
// or under the plain label as files were written before records were bound), and the search for
// the next record that opens in its place.
class RecordFinder {
public:
    RecordFinder(const platform::Sealer& sealer, std::string_view label, std::string file_key);

    // The record's plain bytes when its sealed bytes open as the record at `index`; an unknown form
    // is learnt from it. The error is the one of the bound form.
    std::expected<std::string, std::string> open(std::string_view sealed, std::uint32_t plain_length,
                                                 std::uint64_t index);
    // Whether the record at `offset` opens as the record at `index`; an unknown form is learnt from it
    // (the plain label only with `try_unbound`).
    std::expected<bool, AudioError> opens_at(const File& file, std::uint64_t offset, std::uint64_t length,
                                             std::uint64_t index, bool try_unbound = true);
    // The next record at or after `from` that opens as one of the records at `next`, `next + 1`, ...
    // (as many as the bytes from `gap` could have held), or under the plain label for records not
    // bound to their places. Every try is paid for out of an allowance that grows with every byte
    // passed, so that headers made to look like records cost work in proportion to their bytes;
    // a record's own bytes pay for its tries before anything around it can spend them, so that
    // look-alikes never starve a record in its likeliest places. A search that starts among the
    // headers the last one went through takes its answer from what that one found, so that a read
    // goes through each byte's headers once, however often it searches.
    std::expected<std::optional<FoundRecord>, AudioError> find_next(const File& file, std::uint64_t gap,
                                                                    std::uint64_t from, std::uint64_t length,
                                                                    std::uint64_t next);

    bool known() const { return places_.has_value(); }
    // Bound to their places, or not known yet.
    bool bound() const { return !places_ || places_->is_bound(); }
    std::string label_of(std::uint64_t index) const;

private:
    // Whether a record's bytes, its header with them, open as the record at `index`; an unknown
    // form is learnt from it (the plain label only with `try_unbound`).
    bool opens_in(std::string_view record, std::uint64_t index, bool try_unbound);

    const platform::Sealer* sealer_;
    std::string label_;
    std::string key_;
    std::optional<RecordPlaces> places_;
    // The headers the last search went through, and the records among them that opened, in order.
    std::uint64_t searched_from_ = 0, searched_to_ = 0;
    std::vector<FoundRecord> opened_;
};

}  // namespace velto::core::sealed_audio
