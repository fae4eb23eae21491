#include "core/crash/known_secrets.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/encoding.h"

namespace velto::core::crash {
namespace {

// The length of a fingerprinted piece. A run of pieces found in a text is removed when it covers
// kShortestRemovedPiece bytes or more, that is at least five pieces in a row.
constexpr std::size_t kPiece = 12;
static_assert(kShortestRemovedPiece >= kPiece);
static_assert(kShortestEdgePiece >= 8 && kShortestEdgePiece < kShortestRemovedPiece);
constexpr std::size_t kKeptSecrets = 32;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Two words of a piece, its first 8 bytes and its last 4, as a scan reads them.
struct PieceWords {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
};
static_assert(sizeof(std::uint64_t) + sizeof(std::uint32_t) == kPiece);

PieceWords words_of(const char* piece) {
    PieceWords w;
    std::memcpy(&w.head, piece, sizeof w.head);
    std::memcpy(&w.tail, piece + sizeof w.head, sizeof w.tail);
    return w;
}

std::uint64_t fingerprint(PieceWords w, std::uint64_t seed) { return mix(mix(w.head ^ seed) ^ w.tail ^ (seed << 13)); }

// The fingerprint of an edge piece of `size` bytes (kShortestEdgePiece to kShortestRemovedPiece - 1).
std::uint64_t edge_fingerprint(const char* piece, std::size_t size, std::uint64_t seed) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, piece, sizeof head);
    std::memcpy(&tail, piece + sizeof head, size - sizeof head);
    return mix(mix(head ^ seed ^ (size * 0x9e3779b97f4a7c15ULL)) ^ tail ^ (seed << 7));
}

// A cheap hash of a piece, computed at every place of a text: its first 24 bits are what the
// filter below reads, and the first 24 bits of the piece's key.
std::uint64_t cheap_hash(PieceWords w, std::uint64_t seed) {
    return ((w.head ^ seed) * 0x9e3779b97f4a7c15ULL) ^ ((w.tail ^ (seed >> 32)) * 0xc2b2ae3d27d4eb4fULL);
}

// What a secret's set holds of a piece: the cheap hash's first 24 bits and 40 of its fingerprint,
// computed only where the filter passes a place. The filter can so be made again from the keys alone.
constexpr std::uint64_t kCheapBits = 0xffffff0000000000ULL;
std::uint64_t piece_key(std::uint64_t cheap, PieceWords w, std::uint64_t seed) {
    const std::uint64_t key = (cheap & kCheapBits) | (fingerprint(w, seed) >> 24);
    return key ? key : 1;  // 0 marks an empty slot
}

// A set of 64-bit keys with open addressing, made for a known count and filled once; a lookup
// reads a few neighbouring slots. Three slots for every two keys at most: 12 bytes a key or less.
class FingerprintSet {
public:
    FingerprintSet() = default;
    explicit FingerprintSet(std::size_t count)
        : slots_(count == 0 ? 0 : std::max<std::size_t>(8, count + count / 3 + 1)) {}
    explicit FingerprintSet(const std::vector<std::uint64_t>& keys) : FingerprintSet(keys.size()) {
        for (const auto key : keys) insert(key);
    }

    // False when the key was there already. At most the count the set was made for.
    bool insert(std::uint64_t key) {
        key = key ? key : 1;
        for (std::size_t at = place(key);; at = next(at)) {
            if (slots_[at] == key) return false;
            if (slots_[at] == 0) {
                slots_[at] = key;
                ++size_;
                return true;
            }
        }
    }
    bool holds(std::uint64_t key) const {
        if (slots_.empty()) return false;
        key = key ? key : 1;
        for (std::size_t at = place(key);; at = next(at)) {
            if (slots_[at] == key) return true;
            if (slots_[at] == 0) return false;
        }
    }
    std::size_t size() const { return size_; }
    template <class F>
    void for_each(F&& f) const {
        for (const auto key : slots_)
            if (key != 0) f(key);
    }

private:
    // The key's last 32 bits (of its fingerprint) spread over the slots.
    std::size_t place(std::uint64_t key) const {
        return static_cast<std::size_t>(((key & 0xffffffffULL) * slots_.size()) >> 32);
    }
    std::size_t next(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
};

// A bit per value of the first bits of each piece's key (the cheap hash's), so that most places of
// a text are passed over before their fingerprint is computed and any set read: about 16 bits per
// piece (at least 64 Ki bits, 8 KiB; at most 16 Mi bits, 2 MiB), a few percent of them set. The
// registry's writer keeps one and sets a new secret's bits in it; each table holds a copy, never
// changed. A forgotten secret's bits stay until the filter is made again.
class PieceFilter {
public:
    static constexpr unsigned kFewestBits = 16;
    static constexpr unsigned kMostBits = 24;
    PieceFilter() : PieceFilter(0) {}
    explicit PieceFilter(std::size_t pieces) {
        while (bits_ < kMostBits && (std::size_t{1} << bits_) < pieces * 16) ++bits_;
        words_.assign((std::size_t{1} << bits_) / 64, 0);
    }
    void add(std::uint64_t key) {
        const auto at = key >> (64 - bits_);
        words_[at >> 6] |= std::uint64_t{1} << (at & 63);
    }
    bool may_hold(std::uint64_t cheap) const {
        const auto at = cheap >> (64 - bits_);
        return words_[at >> 6] >> (at & 63) & 1;
    }
    // How many pieces it is made for.
    std::size_t room() const { return (std::size_t{1} << bits_) / 16; }
    bool at_most() const { return bits_ == kMostBits; }

private:
    unsigned bits_ = kFewestBits;
    std::vector<std::uint64_t> words_;
};

// One remembered secret, never changed once made.
struct Remembered {
    std::uint64_t whole = 0;  // the fingerprint of the secret's every byte, to know it again
    FingerprintSet pieces;
    std::vector<std::uint64_t> starts;  // its first kShortestEdgePiece.. bytes
    std::vector<std::uint64_t> ends;    // its last ones
};
using RememberedPtr = std::shared_ptr<const Remembered>;

// The secrets with fewer pieces than this share one set in the table, made again at every
// remember (at most 32 times this many keys: under a millisecond); a secret with more is read in
// its own set, so that a long one never makes the table again.
constexpr std::size_t kOwnSetFrom = 4096;

// What a scan reads: the filter, one set of the short secrets' pieces and each long secret's own
// set, and the edges of all of them.
struct Table {
    std::uint64_t seed = 0;
    PieceFilter filter;
    FingerprintSet short_pieces;
    std::vector<RememberedPtr> long_secrets;
    FingerprintSet starts;
    FingerprintSet ends;

    // Whether the piece at `at` (kPiece bytes) is one of a remembered secret's. `hint` is the long
    // secret the scan's last piece was found in, read first: a run of pieces is one secret's.
    bool holds(const char* at, std::size_t& hint) const {
        const PieceWords w = words_of(at);
        const std::uint64_t cheap = cheap_hash(w, seed);
        if (!filter.may_hold(cheap)) return false;
        const std::uint64_t key = piece_key(cheap, w, seed);
        if (hint < long_secrets.size() && long_secrets[hint]->pieces.holds(key)) return true;
        if (short_pieces.holds(key)) return true;
        for (std::size_t i = 0; i < long_secrets.size(); ++i) {
            if (i != hint && long_secrets[i]->pieces.holds(key)) {
                hint = i;
                return true;
            }
        }
        return false;
    }
};

std::uint64_t starts_seed(std::uint64_t seed) { return mix(seed ^ 1); }
std::uint64_t ends_seed(std::uint64_t seed) { return mix(seed ^ 2); }

// Whether anything is remembered: a line is read against the registry only then, so that logging
// before the first secret neither makes the registry nor draws its seed (the process's first use of
// the random generator comes after its start has set OpenSSL up).
std::atomic<bool> any_remembered{false};

// How many pieces a secret of this many bytes gives at most: its own, and those of the base64 and
// base64url of its whole groups of three from each of its first three bytes.
std::size_t pieces_of_size(std::size_t size) {
    const auto of_form = [](std::size_t form) { return form < kShortestRemovedPiece ? 0 : form - kPiece + 1; };
    std::size_t count = of_form(size);
    for (std::size_t from = 0; from < 3 && from < size; ++from) count += 2 * of_form((size - from) / 3 * 4);
    return count;
}

// The remembered secrets. A secret is made into its pieces' keys and the filter's bits are set by
// the one thread that remembers at a time (the writing lock), in time and memory linear in the
// secret's length: about 96 bytes a byte (nine pieces, each a key of 8 bytes in a set at most three
// quarters full), the filter apart. The registry's own lock is held only to hand a scan the table
// or to put a new one in its place, so no logging thread waits for a remember. The table a remember
// makes holds the long secrets' sets as they are, a set of the short ones' pieces and a copy of the
// filter (at most 2 MiB): bounded whatever the secrets' lengths. The filter is made again only when
// the pieces outgrow it or those of forgotten secrets outnumber the others, each after as many
// pieces came or went as it reads.
class Registry {
public:
    Registry() {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed_), sizeof seed_) != 1)
            seed_ = mix(reinterpret_cast<std::uintptr_t>(this) ^ 0x9e3779b97f4a7c15ULL);
    }

    void remember(std::string_view secret, bool session) {
        const std::uint64_t whole = whole_fingerprint(secret);
        std::lock_guard writing(write_mu_);
        if (session_ && session_->whole == whole) return;
        RememberedPtr r;
        if (auto it = std::find_if(secrets_.begin(), secrets_.end(), [&](const auto& k) { return k->whole == whole; });
            it != secrets_.end()) {
            r = std::move(*it);
            secrets_.erase(it);
        } else {
            r = fingerprints_of(secret, whole);
            live_ += r->pieces.size();
            if (filter_made_ && !outgrown())
                r->pieces.for_each([&](std::uint64_t key) { filter_.add(key); });
            else
                filter_made_ = false;  // made again below, with this secret's pieces among the others
        }
        if (session) {
            if (session_) keep(std::move(session_));
            session_ = std::move(r);
        } else {
            keep(std::move(r));
        }
        publish();
    }

    void forget() {
        std::lock_guard writing(write_mu_);
        secrets_.clear();
        session_.reset();
        filter_made_ = false;
        live_ = stale_ = 0;
        publish();
    }

    std::shared_ptr<const Table> table() const {
        std::lock_guard lock(mu_);
        return table_;
    }

private:
    std::uint64_t whole_fingerprint(std::string_view secret) const {
        std::uint64_t whole = seed_;
        for (const char c : secret) whole = mix(whole ^ static_cast<unsigned char>(c));
        return whole;
    }

    std::shared_ptr<Remembered> fingerprints_of(std::string_view secret, std::uint64_t whole) const {
        auto r = std::make_shared<Remembered>();
        r->whole = whole;
        r->pieces = FingerprintSet(pieces_of_size(secret.size()));
        add_pieces(secret, *r);
        // The base64 a text holding the secret encodes to holds the encoding of the secret's whole
        // groups of three from its first, second or third byte on, whatever came before it.
        for (std::size_t from = 0; from < 3 && from < secret.size(); ++from) {
            std::string_view groups = secret.substr(from);
            groups = groups.substr(0, groups.size() - groups.size() % 3);
            for (const auto alphabet : {base::Base64Alphabet::Standard, base::Base64Alphabet::Url})
                add_pieces(base::base64_encode(groups, alphabet, base::Base64Padding::Without), *r);
        }
        for (std::size_t size = kShortestEdgePiece; size < kShortestRemovedPiece && size <= secret.size(); ++size) {
            r->starts.push_back(edge_fingerprint(secret.data(), size, starts_seed(seed_)));
            r->ends.push_back(edge_fingerprint(secret.data() + secret.size() - size, size, ends_seed(seed_)));
        }
        return r;
    }

    void add_pieces(std::string_view form, Remembered& r) const {
        if (form.size() < kShortestRemovedPiece) return;
        for (std::size_t at = 0; at + kPiece <= form.size(); ++at) {
            const PieceWords w = words_of(form.data() + at);
            r.pieces.insert(piece_key(cheap_hash(w, seed_), w, seed_));
        }
    }

    // Whether the filter must be made again: the pieces no longer fit it, or more of them are
    // forgotten secrets' than remembered ones'. Called with the writing lock held.
    bool outgrown() const {
        const std::size_t all = live_ + stale_;
        return (all > filter_.room() && !filter_.at_most()) || (stale_ > live_ && stale_ > filter_.room() / 4);
    }

    // Called with the writing lock held.
    void keep(RememberedPtr r) {
        secrets_.push_front(std::move(r));
        if (secrets_.size() > kKeptSecrets) {
            stale_ += secrets_.back()->pieces.size();
            live_ -= secrets_.back()->pieces.size();
            secrets_.pop_back();
        }
    }

    // Called with the writing lock held: makes the scan's table and puts it in place.
    void publish() {
        std::vector<RememberedPtr> all;
        if (session_) all.push_back(session_);
        all.insert(all.end(), secrets_.begin(), secrets_.end());
        if (filter_made_ && outgrown()) filter_made_ = false;
        if (!filter_made_) {
            filter_ = PieceFilter(live_);
            for (const auto& r : all) r->pieces.for_each([&](std::uint64_t key) { filter_.add(key); });
            filter_made_ = true;
            stale_ = 0;
        }
        auto table = std::make_shared<Table>();
        table->seed = seed_;
        table->filter = filter_;
        std::vector<std::uint64_t> short_keys;
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> ends;
        for (const auto& r : all) {
            if (r->pieces.size() < kOwnSetFrom)
                r->pieces.for_each([&](std::uint64_t key) { short_keys.push_back(key); });
            else
                table->long_secrets.push_back(r);
            starts.insert(starts.end(), r->starts.begin(), r->starts.end());
            ends.insert(ends.end(), r->ends.begin(), r->ends.end());
        }
        table->short_pieces = FingerprintSet(short_keys);
        table->starts = FingerprintSet(starts);
        table->ends = FingerprintSet(ends);
        const bool any = !all.empty();
        {
            std::lock_guard lock(mu_);
            table_ = any ? std::move(table) : nullptr;
        }
        any_remembered.store(any, std::memory_order_release);
    }

    std::mutex write_mu_;  // one remember at a time; taken before mu_
    mutable std::mutex mu_;
    std::uint64_t seed_ = 0;
    RememberedPtr session_;
    std::deque<RememberedPtr> secrets_;  // the newest first
    PieceFilter filter_;
    bool filter_made_ = false;
    std::size_t live_ = 0;   // the remembered secrets' pieces
    std::size_t stale_ = 0;  // the forgotten secrets' pieces whose bits the filter still holds
    std::shared_ptr<const Table> table_;
};

// Never destroyed: threads may still log while the process ends.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether the piece reads as words: runs of letters each in one case or capitalised, with only
// hyphens, underscores, full stops and apostrophes between them.
bool reads_as_words(std::string_view piece) {
    for (std::size_t at = 0; at < piece.size();) {
        const char c = piece[at];
        if (c == '-' || c == '_' || c == '.' || c == '\'') {
            ++at;
            continue;
        }
        if (!lower(c) && !upper(c)) return false;
        std::size_t end = at + 1;
        while (end < piece.size() && (lower(piece[end]) || upper(piece[end]))) ++end;
        const std::string_view word = piece.substr(at, end - at);
        const bool all_lower = std::all_of(word.begin(), word.end(), lower);
        const bool all_upper = std::all_of(word.begin(), word.end(), upper);
        const bool capitalised = upper(word[0]) && std::all_of(word.begin() + 1, word.end(), lower);
        if (!all_lower && !all_upper && !capitalised) return false;
        at = end;
    }
    return true;
}

// What of an edge piece can tell a secret from other text: the piece without the words a secret's
// fixed start may be made of up to their last mark ("dev-session-", "app-") when the piece is a
// secret's start, or without a fixed end from its first mark when it is a secret's end.
std::string_view unfixed_part(std::string_view piece, bool secrets_start) {
    const auto mark = [](char c) { return c == '-' || c == '_' || c == '.'; };
    const auto wordy = [&](char c) { return lower(c) || upper(c) || mark(c); };
    if (secrets_start) {
        std::size_t cut = 0;
        for (std::size_t i = 0; i < piece.size() && wordy(piece[i]); ++i)
            if (mark(piece[i])) cut = i + 1;
        return piece.substr(cut);
    }
    std::size_t cut = piece.size();
    for (std::size_t i = piece.size(); i > 0 && wordy(piece[i - 1]); --i)
        if (mark(piece[i - 1])) cut = i - 1;
    return piece.substr(0, cut);
}

// The longest edge piece of [from, to) (its first bytes when `at_start`, else its last) that the
// set holds and that tells a secret from prose; 0 when there is none.
std::size_t edge_piece(std::string_view text, std::size_t from, std::size_t to, bool at_start, const Table& table) {
    const FingerprintSet& set = at_start ? table.ends : table.starts;
    const std::uint64_t seed = at_start ? ends_seed(table.seed) : starts_seed(table.seed);
    for (std::size_t size = std::min(to - from, kShortestRemovedPiece - 1); size >= kShortestEdgePiece; --size) {
        const std::size_t at = at_start ? from : to - size;
        if (!set.holds(edge_fingerprint(text.data() + at, size, seed))) continue;
        // A line's start is a secret's end, a line's end a secret's start.
        const std::string_view unfixed = unfixed_part(text.substr(at, size), !at_start);
        if (unfixed.size() >= kShortestEdgePiece && !reads_as_words(unfixed)) return size;
    }
    return 0;
}

// The parts of a text to remove, given in the order of their starts, merged, and replaced as each
// one closes.
class Removal {
public:
    explicit Removal(std::string_view text) : text_(text) {}

    // A found part; `sure` when it is removed whatever its length (an edge piece, a continued
    // secret), else a fingerprinted piece that counts towards a run of kShortestRemovedPiece.
    void add(std::size_t start, std::size_t end, bool sure) {
        if (open_ && start <= end_) {
            end_ = std::max(end_, end);
            sure_ = sure_ || sure;
            return;
        }
        close();
        open_ = true;
        start_ = start;
        end_ = end;
        sure_ = sure;
    }

    std::optional<std::string> finish() {
        close();
        if (!out_) return std::nullopt;
        out_->append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    void close() {
        if (!open_) return;
        open_ = false;
        if (!sure_ && end_ - start_ < kShortestRemovedPiece) return;
        if (!out_) {
            out_.emplace();
            out_->reserve(text_.size());
        }
        out_->append(text_.substr(copied_, start_ - copied_));
        *out_ += "[removed]";
        copied_ = end_;
    }

    std::string_view text_;
    std::optional<std::string> out_;
    std::size_t copied_ = 0;
    bool open_ = false;
    bool sure_ = false;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

void remember_secret(std::string_view secret) {
    if (secret.size() < kShortestRemovedPiece || !printable_ascii(secret)) return;
    registry().remember(secret, false);
}

void remember_session_secret(std::string_view secret) {
    if (secret.size() < kShortestRemovedPiece || !printable_ascii(secret)) return;
    registry().remember(secret, true);
}

void forget_remembered_secrets() {
    if (any_remembered.load(std::memory_order_acquire)) registry().forget();
}

std::optional<std::string> remove_remembered_secrets(std::string_view text, RecordStart record) {
    record.at = std::min(record.at, text.size());
    record.continued = std::min(record.continued, text.size() - record.at);
    if ((text.size() < kShortestEdgePiece && record.continued == 0) || !any_remembered.load(std::memory_order_acquire))
        return std::nullopt;
    const auto table = registry().table();
    if (!table) return std::nullopt;
    Removal removal(text);
    std::size_t hint = 0;
    if (record.continued > 0) removal.add(record.at, record.at + record.continued, true);
    // Line by line: a secret's bytes never hold a line break, and the edges of each line are read
    // beside its pieces.
    for (std::size_t line = 0; line <= text.size();) {
        std::size_t next = text.find('\n', line);
        if (next == std::string_view::npos) next = text.size();
        std::size_t end = next;
        if (end > line && text[end - 1] == '\r') --end;
        // The record's own text starts its first line.
        std::size_t start = line == 0 ? std::min(record.at, end) : line;
        while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
        if (end - start >= kShortestEdgePiece) {
            if (const auto size = edge_piece(text, start, end, true, *table)) removal.add(start, start + size, true);
        }
        std::size_t tail_size = end - start >= kShortestEdgePiece ? edge_piece(text, start, end, false, *table) : 0;
        for (std::size_t at = start; at + kPiece <= end; ++at) {
            if (tail_size && end - tail_size <= at) {
                removal.add(end - tail_size, end, true);
                tail_size = 0;
            }
            if (table->holds(text.data() + at, hint)) removal.add(at, at + kPiece, false);
        }
        if (tail_size) removal.add(end - tail_size, end, true);
        if (next == text.size()) break;
        line = next + 1;
    }
    return removal.finish();
}

std::size_t SecretTail::read(std::string_view record) {
    std::size_t continued = 0;
    if (size_ > 0 && any_remembered.load(std::memory_order_acquire)) {
        if (const auto table = registry().table()) {
            // The kept bytes and the record's first ones, read as one text: the run of pieces that
            // starts in the kept bytes and reaches into the record.
            constexpr std::size_t kRead = 64;
            std::array<char, kKept + kRead> joined{};
            std::memcpy(joined.data(), bytes_.data(), size_);
            const std::size_t taken = std::min(record.size(), kRead);
            std::memcpy(joined.data() + size_, record.data(), taken);
            const std::size_t size = size_ + taken;
            std::size_t run_start = 0;
            std::size_t run_end = 0;
            std::size_t hint = 0;
            bool open = false;
            for (std::size_t at = 0; at + kPiece <= size; ++at) {
                if (open && at > run_end) {
                    if (run_end > size_) break;  // the run that reaches into the record ended
                    open = false;
                }
                if (!open && at >= size_) break;  // a run starting here lies in the record alone
                if (!table->holds(joined.data() + at, hint)) continue;
                if (!open) {
                    run_start = at;
                    open = true;
                }
                run_end = at + kPiece;
            }
            if (open && run_end > size_ && run_end - run_start >= kShortestRemovedPiece) continued = run_end - size_;
        }
    }
    if (record.size() >= kKept) {
        std::memcpy(bytes_.data(), record.data() + record.size() - kKept, kKept);
        size_ = kKept;
    } else {
        const std::size_t keep = std::min(size_, kKept - record.size());
        std::memmove(bytes_.data(), bytes_.data() + size_ - keep, keep);
        std::memcpy(bytes_.data() + keep, record.data(), record.size());
        size_ = keep + record.size();
    }
    return continued;
}

}  // namespace velto::core::crash
