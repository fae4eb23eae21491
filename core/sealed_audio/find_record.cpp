#include "core/sealed_audio/find_record.h"

#include <algorithm>

namespace velto::core::sealed_audio {
namespace {

constexpr std::uint64_t kSearchWindow = 1'048'583;  // 1 MiB + 7
// The most records a damaged stretch may have lost whose followers a search still looks for in
// their places: a record takes at least 9 bytes, and the search stops at this many. Records dropped
// whole leave no bytes: a few more places are tried for them.
constexpr std::uint64_t kMostLost = 4096;
constexpr std::uint64_t kDroppedWhole = 4;
// What one try costs a search: the bytes it opens and, for what every open costs whatever its
// length (the key's derivation, a call into the system), as much as a page more.
constexpr std::uint64_t kOpenCost = 4096;
constexpr std::uint64_t try_cost(const Header& h) { return kOpenCost + 8 + h.sealed; }
// What a search may spend: eight of the largest records to start with (a record out of its place
// tried in the places of the few dropped before it, and its follower), and this much more for
// every byte it passes. The places of more records lost than the two that a damaged or dropped
// record leaves are tried only while the allowance keeps the cost of trying the next header's
// two, so that a header claiming many places cannot spend what the record behind it needs.
constexpr std::uint64_t kSearchAllowance = 8 * (kOpenCost + 8 + kMaxSealed);
constexpr std::uint64_t kAllowancePerByte = 1024;
constexpr std::uint64_t kKeptForTheNextHeader = 2 * (kOpenCost + 8 + kMaxSealed);

bool plausible_at(const Header& h, std::uint64_t at, std::uint64_t length) {
    return is_valid_header(h) && at + 8 + h.sealed <= length;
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
    if (places_) return plain;
    if (plain) {
        places_ = RecordPlaces::bound(label_, key_);
    } else if (auto old = open_record(*sealer_, label_, sealed, plain_length)) {
        places_ = RecordPlaces::unbound(label_);
        return old;
    }
    return plain;
}

std::expected<bool, AudioError> RecordFinder::opens_at(const File& file, std::uint64_t offset, std::uint64_t length,
                                                       std::uint64_t index, bool try_unbound) {
    if (places_) return record_opens_at(file, offset, length, *sealer_, places_->label_of(index));
    for (auto candidate : {RecordPlaces::bound(label_, key_), RecordPlaces::unbound(label_)}) {
        if (!candidate.is_bound() && !try_unbound) break;
        auto opens = record_opens_at(file, offset, length, *sealer_, candidate.label_of(index));
        if (!opens) return opens;
        if (!*opens) continue;
        places_ = std::move(candidate);
        return true;
    }
    return false;
}

std::expected<std::optional<FoundRecord>, AudioError> RecordFinder::find_next(const File& file, std::uint64_t gap,
                                                                              std::uint64_t from, std::uint64_t length,
                                                                              std::uint64_t next) {
    // Every try is paid for out of the allowance, which every byte passed adds to: headers made to
    // look like records cost work in proportion to their bytes, whatever lengths they claim. A
    // header the allowance cannot pay for is passed over as one that does not open.
    std::uint64_t allowance = kSearchAllowance + kAllowancePerByte * (from - std::min(from, gap));
    std::uint64_t offset = from;
    while (length >= offset + 8) {
        auto window = file.read_at(offset, static_cast<std::size_t>(std::min(length - offset, kSearchWindow)));
        if (!window) return std::unexpected(window.error());
        for (std::size_t p = 0; p + 8 <= window->size(); ++p) {
            allowance += kAllowancePerByte;
            const Header h = read_header(std::string_view(*window).substr(p, 8));
            const std::uint64_t at = offset + p;
            if (!plausible_at(h, at, length)) continue;
            const std::uint64_t lost = std::min(kMostLost, (at - std::min(at, gap)) / 9 + 1 + kDroppedWhole);
            for (std::uint64_t index = next; index <= next + lost; ++index) {
                const std::uint64_t kept = index > next + 1 ? kKeptForTheNextHeader : 0;
                if (allowance < kept + try_cost(h)) break;
                allowance -= try_cost(h);
                auto opens = opens_at(file, at, length, index, index == next);
                if (!opens) return std::unexpected(opens.error());
                if (*opens) return std::optional{FoundRecord{at, places_->is_bound() ? index : next}};
                if (places_ && !places_->is_bound()) break;
            }
        }
        if (window->size() <= 7) break;
        offset += window->size() - 7;
    }
    return std::optional<FoundRecord>{};
}

}  // namespace velto::core::sealed_audio
