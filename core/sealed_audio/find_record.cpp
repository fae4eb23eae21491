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
// What a search may spend, in three allowances: each ten of the largest records to start with, and
// more for every byte it passes. A header is tried first in the places most likely its own: those
// of the record whose header was damaged and of its follower, and those it has if the records lost
// before it were of its length. These are paid out of the first allowance; its other places out of
// the third, which grows more slowly: a header claiming many places cannot spend what the record
// behind it needs. A header of no shape pays out of the second alone, which grows as slowly: however
// many lie in front of a record, they leave its places to it, and a file of which no record opens
// (sealed under another key, say) costs a few times its bytes.
constexpr std::uint64_t kSearchAllowance = 10 * (kOpenCost + 8 + kMaxSealed);
constexpr std::uint64_t kLikelyPerByte = 2048;
constexpr std::uint64_t kOthersPerByte = 4;
// A record's sealed bytes are its plain bytes and what the sealer adds, which is about the same
// for every record of a sealer (a nonce and a tag; Windows' data protection pads to whole blocks).
// A header whose lengths differ by more or less than that is no record of this sealer's: it is paid
// for out of the second allowance alone, so that headers of no shape cannot starve one that has it.
constexpr std::uint64_t kAddedSlack = 16;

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

void RecordFinder::note_added(std::uint64_t sealed, std::uint64_t plain) {
    if (sealed >= plain) added_ = sealed - plain;
}

std::optional<std::uint64_t> RecordFinder::added() {
    if (!added_ && !probed_) {
        // Nothing of the file opened yet: what the sealer adds to a text of its own.
        probed_ = true;
        if (auto sealed = sealer_->seal(kSealingProbe, label_); sealed && sealed->size() >= kSealingProbe.size())
            added_ = sealed->size() - kSealingProbe.size();
    }
    return added_;
}

bool RecordFinder::has_shape(const Header& h) {
    const auto a = added();
    if (!a || h.sealed < h.plain) return false;
    // Sealing always adds something: a header of equal lengths is never a record's.
    const std::uint64_t d = h.sealed - h.plain;
    return d > 0 && d + kAddedSlack >= *a && d <= *a + kAddedSlack;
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
    if (plain) note_added(sealed.size(), plain_length);
    return plain;
}

std::expected<bool, AudioError> RecordFinder::opens_at(const File& file, std::uint64_t offset, std::uint64_t length,
                                                       std::uint64_t index, bool try_unbound) {
    const auto learn = [&](std::expected<bool, AudioError> opens) -> std::expected<bool, AudioError> {
        if (opens && *opens)
            if (auto head = file.read_at(offset, 8)) {
                const Header h = read_header(*head);
                note_added(h.sealed, h.plain);
            }
        return opens;
    };
    if (places_) return learn(record_opens_at(file, offset, length, *sealer_, places_->label_of(index)));
    for (auto candidate : {RecordPlaces::bound(label_, key_), RecordPlaces::unbound(label_)}) {
        if (!candidate.is_bound() && !try_unbound) break;
        auto opens = record_opens_at(file, offset, length, *sealer_, candidate.label_of(index));
        if (!opens) return opens;
        if (!*opens) continue;
        places_ = std::move(candidate);
        return learn(true);
    }
    return false;
}

std::expected<std::optional<FoundRecord>, AudioError> RecordFinder::find_next(const File& file, std::uint64_t gap,
                                                                              std::uint64_t from, std::uint64_t length,
                                                                              std::uint64_t next) {
    // Every try is paid for out of an allowance, which every byte passed adds to: headers made to
    // look like records cost work in proportion to their bytes, whatever lengths they claim. A
    // place the allowance cannot pay for is passed over as one the header does not open in.
    const std::uint64_t before = from - std::min(from, gap);
    std::uint64_t likely_allowance = kSearchAllowance + kLikelyPerByte * before;
    std::uint64_t others_allowance = kSearchAllowance + kOthersPerByte * before;
    std::uint64_t shaped_allowance = kSearchAllowance + kOthersPerByte * before;
    std::uint64_t offset = from;
    while (length >= offset + 8) {
        auto window = file.read_at(offset, static_cast<std::size_t>(std::min(length - offset, kSearchWindow)));
        if (!window) return std::unexpected(window.error());
        for (std::size_t p = 0; p + 8 <= window->size(); ++p) {
            likely_allowance += kLikelyPerByte;
            others_allowance += kOthersPerByte;
            shaped_allowance += kOthersPerByte;
            const Header h = read_header(std::string_view(*window).substr(p, 8));
            const std::uint64_t at = offset + p;
            if (!plausible_at(h, at, length)) continue;
            const std::uint64_t passed = at - std::min(at, gap);
            const std::uint64_t last = next + std::min(kMostLost, passed / 9 + 1 + kDroppedWhole);
            const std::uint64_t alike = next + std::min(kMostLost, passed / (8 + std::uint64_t{h.sealed}));
            const auto likely = [&](std::uint64_t index) {
                return index <= next + 1 || (index + 1 >= alike && index <= alike + 1);
            };
            // A header of the sealer's shape always has its two most likely places tried (the
            // place of the record whose header was damaged, and of its follower); its other likely
            // places are paid out of the first allowance, the rest out of the third. A header of no
            // shape pays out of the second for every place: however many of them lie in front of a
            // record, they leave its places to it.
            const bool shaped = has_shape(h);
            // Whether the header opens as the record at `index`; nothing when the allowance cannot pay.
            const auto try_place = [&](std::uint64_t index) -> std::expected<std::optional<bool>, AudioError> {
                std::uint64_t& allowance = !shaped         ? others_allowance
                                           : likely(index) ? likely_allowance
                                                           : shaped_allowance;
                if (shaped && index <= next + 1)
                    allowance -= std::min(allowance, try_cost(h));
                else if (allowance < try_cost(h))
                    return std::nullopt;
                else
                    allowance -= try_cost(h);
                auto opens = opens_at(file, at, length, index, index == next);
                if (!opens) return std::unexpected(opens.error());
                return *opens;
            };
            const auto found = [&](std::uint64_t index) {
                return std::optional{FoundRecord{at, places_->is_bound() ? index : next}};
            };
            // Records under the plain label are tried once, in no place.
            const bool unbound = places_ && !places_->is_bound();
            // The likely places in order, each once.
            std::optional<std::uint64_t> tried;
            for (const std::uint64_t index : {next, next + 1, alike - 1, alike, alike + 1}) {
                if (index > last || (tried && index <= *tried)) continue;
                tried = index;
                auto opens = try_place(index);
                if (!opens) return std::unexpected(opens.error());
                if (*opens && **opens) return found(index);
                if (unbound) break;
            }
            if (unbound) continue;
            for (std::uint64_t index = next + 2; index <= last; ++index) {
                if (likely(index)) continue;
                auto opens = try_place(index);
                if (!opens) return std::unexpected(opens.error());
                if (!*opens) break;
                if (**opens) return found(index);
            }
        }
        if (window->size() <= 7) break;
        offset += window->size() - 7;
    }
    return std::optional<FoundRecord>{};
}

}  // namespace velto::core::sealed_audio
