#include "core/sealed_audio/find_record.h"

#include <algorithm>

namespace velto::core::sealed_audio {
namespace {

// A search reads its bytes in passes: the candidate headers of one pass, and the bytes behind the
// last of them that a whole record needs.
constexpr std::uint64_t kPassHeaders = 131'072;
constexpr std::uint64_t kPassBytes = kPassHeaders + 8 + kMaxSealed;
// The most records a damaged stretch may have lost whose followers a search still looks for in
// their places: a record takes at least 9 bytes, and the search stops at this many. Records dropped
// whole leave no bytes: a few more places are tried for them.
constexpr std::uint64_t kMostLost = 4096;
constexpr std::uint64_t kDroppedWhole = 4;

bool plausible_at(const Header& h, std::uint64_t at, std::uint64_t length) {
    return is_valid_header(h) && at + 8 + h.sealed <= length;
}

// Whether the bytes at the start of `record` (a header and what follows it) may be a record of the
// sealer's: whole in the file, longer sealed than plain (sealing always adds what tells a record its
// own), and its sealed bytes starting as every sealed form of the sealer does. What the sealer
// writes inside its forms (Windows' data protection writes lengths of its own there) is no record.
bool candidate_at(const Header& h, std::uint64_t at, std::uint64_t length, std::string_view bytes,
                  std::string_view sealed_start) {
    return plausible_at(h, at, length) && h.sealed > h.plain && bytes.substr(8, h.sealed).starts_with(sealed_start);
}

}  // namespace

bool sealing_works(const platform::Sealer& sealer, std::string_view label) {
    auto sealed = sealer.seal(kSealingProbe, label);
    if (!sealed) return false;
    auto plain = sealer.open(*sealed, label);
    return plain && *plain == kSealingProbe;
}

std::expected<bool, AudioError> record_opens_at(const File& file, std::uint64_t offset, std::uint64_t file_length,
                                                const platform::Sealer& sealer, std::string_view label) {
    if (file_length < offset + 8) return false;
    auto head = file.read_at(offset, 8);
    if (!head) return std::unexpected(head.error());
    const Header h = read_header(*head);
    if (!plausible_at(h, offset, file_length)) return false;
    auto sealed = file.read_at(offset + 8, h.sealed);
    if (!sealed) return std::unexpected(sealed.error());
    return open_record(sealer, label, *sealed, h.plain).has_value();
}

RecordFinder::RecordFinder(const platform::Sealer& sealer, std::string_view label, std::string file_key)
    : sealer_(&sealer), label_(label), key_(std::move(file_key)) {}

std::string RecordFinder::label_of(std::uint64_t index) const {
    return places_ ? places_->label_of(index) : RecordPlaces::bound(label_, key_).label_of(index);
}

std::expected<std::string, std::string> RecordFinder::open(std::string_view sealed, std::uint32_t plain_length,
                                                           std::uint64_t index) {
    auto plain = open_record(*sealer_, label_of(index), sealed, plain_length);
    if (!places_) {
        if (plain) {
            places_ = RecordPlaces::bound(label_, key_);
        } else if (auto old = open_record(*sealer_, label_, sealed, plain_length)) {
            places_ = RecordPlaces::unbound(label_);
            plain = std::move(old);
        }
    }
    return plain;
}

bool RecordFinder::opens_in(std::string_view record, std::uint64_t index, bool try_unbound) {
    const Header h = read_header(record.substr(0, 8));
    const std::string_view sealed = record.substr(8, h.sealed);
    const auto opens = [&](const RecordPlaces& places) {
        return open_record(*sealer_, places.label_of(index), sealed, h.plain).has_value();
    };
    if (places_) return opens(*places_);
    for (auto candidate : {RecordPlaces::bound(label_, key_), RecordPlaces::unbound(label_)}) {
        if (!candidate.is_bound() && !try_unbound) break;
        if (!opens(candidate)) continue;
        places_ = std::move(candidate);
        return true;
    }
    return false;
}

std::expected<bool, AudioError> RecordFinder::opens_at(const File& file, std::uint64_t offset, std::uint64_t length,
                                                       std::uint64_t index, bool try_unbound) {
    if (length < offset + 8) return false;
    auto head = file.read_at(offset, 8);
    if (!head) return std::unexpected(head.error());
    const Header h = read_header(*head);
    if (!plausible_at(h, offset, length)) return false;
    auto record = file.read_at(offset, 8 + std::size_t{h.sealed});
    if (!record) return std::unexpected(record.error());
    return opens_in(*record, index, try_unbound);
}

namespace {

// What a search may still spend. Every byte it passes adds to it: an open for every
// kBytesPerOpen bytes, and kOpenedPerByte bytes of what those opens read.
class Allowance {
public:
    static constexpr std::uint64_t kBytesPerOpen = 16;
    static constexpr std::uint64_t kOpenedPerByte = 8;
    void earn(std::uint64_t bytes) {
        toward_opens_ += bytes;
        opened_ += kOpenedPerByte * bytes;
    }
    // Takes the cost of `opens` opens of a record of `bytes` bytes, when there is enough for it.
    bool pay(std::uint64_t opens, std::uint64_t bytes) {
        if (toward_opens_ < opens * kBytesPerOpen || opened_ < opens * bytes) return false;
        toward_opens_ -= opens * kBytesPerOpen;
        opened_ -= opens * bytes;
        return true;
    }

private:
    std::uint64_t toward_opens_ = 0;  // bytes passed not yet spent on opens
    std::uint64_t opened_ = 0;
};

}  // namespace

std::expected<std::optional<FoundRecord>, AudioError> RecordFinder::find_next(const File& file, std::uint64_t gap,
                                                                              std::uint64_t from, std::uint64_t length,
                                                                              std::uint64_t next) {
    // Every try is paid for out of an allowance that the bytes passed add to, so a search costs
    // work in proportion to its bytes whatever the headers in them claim; a place the allowance
    // cannot pay for is passed over as one the header does not open in. Each pass goes through its
    // headers from the last to the first: a record is reached only after all of its own bytes, which
    // pay for its tries, and before anything in front of it, so that however many look-alikes lie in
    // front of a record or behind it, they cannot spend what the record's tries need. The first
    // record of the pass that opens is the one found; the others are kept for the searches that
    // follow it, which start behind it.
    std::uint64_t start = from;
    if (from >= searched_from_ && from < searched_to_) {
        const bool bound = !places_ || places_->is_bound();
        for (const FoundRecord& r : opened_)
            if (r.offset >= from && (!bound || r.place >= next))
                return std::optional{FoundRecord{r.offset, bound ? r.place : next}};
        start = searched_to_;
    }
    opened_.clear();
    searched_from_ = searched_to_ = start;
    Allowance allowance;
    allowance.earn(from - std::min(from, gap));
    const std::string_view sealed_start = sealer_->sealed_start();
    // Whether the record at `at` opens in one of the places its distance from `gap` allows; its
    // likeliest places first: the place of the record whose header was damaged and of its follower,
    // and those it has if the records lost before it were of its length.
    const auto try_places = [&](std::string_view record, std::uint64_t at, const Header& h) {
        const std::uint64_t passed = at - std::min(at, gap);
        const std::uint64_t last = next + std::min(kMostLost, passed / 9 + 1 + kDroppedWhole);
        const std::uint64_t alike = next + std::min(kMostLost, passed / (8 + std::uint64_t{h.sealed}));
        const auto likely = [&](std::uint64_t index) {
            return index <= next + 1 || (index + 1 >= alike && index <= alike + 1);
        };
        // Records under the plain label are tried once, in no place.
        const bool unbound = places_ && !places_->is_bound();
        // Whether it opens as the record at `index`; nothing when the allowance cannot pay for it.
        const auto try_place = [&](std::uint64_t index) -> std::optional<bool> {
            const bool try_unbound = index == next;
            const std::uint64_t opens = !places_ && try_unbound ? 2 : 1;
            if (!allowance.pay(opens, record.size())) return std::nullopt;
            if (!opens_in(record, index, try_unbound)) return false;
            opened_.push_back({at, index});
            return true;
        };
        std::optional<std::uint64_t> tried;
        for (const std::uint64_t index : {next, next + 1, alike - 1, alike, alike + 1}) {
            if (index > last || (tried && index <= *tried)) continue;
            tried = index;
            const auto opens = try_place(index);
            if (!opens) return;
            if (*opens || unbound) return;
        }
        for (std::uint64_t index = next + 2; index <= last; ++index) {
            if (likely(index)) continue;
            const auto opens = try_place(index);
            if (!opens || *opens) return;
        }
    };
    for (; length >= start + 8; start += kPassHeaders) {
        const std::uint64_t end = std::min(length, start + kPassBytes);
        auto bytes = file.read_at(start, static_cast<std::size_t>(end - start));
        if (!bytes) return std::unexpected(bytes.error());
        const std::string_view view(*bytes);
        // One past the pass's last header; the bytes behind it are earned first.
        const std::uint64_t top = std::min(start + kPassHeaders, end - 7);
        allowance.earn(end - top);
        for (std::uint64_t at = top; at-- > start;) {
            allowance.earn(1);
            const Header h = read_header(view.substr(at - start, 8));
            if (!candidate_at(h, at, length, view.substr(at - start), sealed_start)) continue;
            try_places(view.substr(at - start, 8 + std::size_t{h.sealed}), at, h);
        }
        searched_to_ = top;
        if (!opened_.empty()) {
            std::reverse(opened_.begin(), opened_.end());
            const FoundRecord& first = opened_.front();
            return std::optional{FoundRecord{first.offset, places_->is_bound() ? first.place : next}};
        }
    }
    return std::optional<FoundRecord>{};
}

}  // namespace velto::core::sealed_audio
