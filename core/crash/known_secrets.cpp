#include "core/crash/known_secrets.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <bit>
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

// 24 bits of a cheap hash of a piece: what the filter below reads.
std::uint32_t sieve_hash(PieceWords w, std::uint64_t seed) {
    return static_cast<std::uint32_t>(
        (((w.head ^ seed) * 0x9e3779b97f4a7c15ULL) ^ ((w.tail ^ (seed >> 32)) * 0xc2b2ae3d27d4eb4fULL)) >> 40);
}

// A bit per value of the first bits of each piece's sieve hash, so that most places of a text are
// passed over before their fingerprint is computed and the set read: about 16 bits per piece (at
// least 64 Ki bits, 8 KiB), a few percent of them set.
class PieceFilter {
public:
    explicit PieceFilter(const std::vector<std::uint32_t>& hashes) {
        while (bits_ < 24 && (std::size_t{1} << bits_) < hashes.size() * 16) ++bits_;
        words_.assign((std::size_t{1} << bits_) / 64, 0);
        for (const auto h : hashes) {
            const auto at = h >> (24 - bits_);
            words_[at >> 6] |= std::uint64_t{1} << (at & 63);
        }
    }
    bool may_hold(std::uint32_t hash) const {
        const auto at = hash >> (24 - bits_);
        return words_[at >> 6] >> (at & 63) & 1;
    }

private:
    unsigned bits_ = 16;
    std::vector<std::uint64_t> words_;
};

// A set of fingerprints with open addressing: a lookup reads one or two slots.
class FingerprintSet {
public:
    explicit FingerprintSet(const std::vector<std::uint64_t>& fingerprints) {
        if (fingerprints.empty()) return;
        slots_.assign(std::bit_ceil(std::max<std::size_t>(16, fingerprints.size() * 2)), 0);
        mask_ = slots_.size() - 1;
        for (auto fp : fingerprints) {
            fp = fp ? fp : 1;
            std::size_t at = fp & mask_;
            while (slots_[at] != 0 && slots_[at] != fp) at = (at + 1) & mask_;
            slots_[at] = fp;
        }
    }
    bool holds(std::uint64_t fp) const {
        if (slots_.empty()) return false;
        fp = fp ? fp : 1;
        for (std::size_t at = fp & mask_;; at = (at + 1) & mask_) {
            if (slots_[at] == fp) return true;
            if (slots_[at] == 0) return false;
        }
    }

private:
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
};

struct Remembered {
    std::uint64_t whole = 0;  // the fingerprint of the secret's every byte, to know it again
    std::vector<std::uint64_t> pieces;
    std::vector<std::uint32_t> sieve;   // the pieces' sieve hashes
    std::vector<std::uint64_t> starts;  // its first kShortestEdgePiece.. bytes
    std::vector<std::uint64_t> ends;    // its last ones
};

// What a scan reads.
struct Table {
    std::uint64_t seed = 0;
    PieceFilter filter;
    FingerprintSet pieces;
    FingerprintSet starts;
    FingerprintSet ends;

    // Whether the piece at `at` (kPiece bytes) is one of a remembered secret's.
    bool holds(const char* at) const {
        const PieceWords w = words_of(at);
        return filter.may_hold(sieve_hash(w, seed)) && pieces.holds(fingerprint(w, seed));
    }
};

std::uint64_t starts_seed(std::uint64_t seed) { return mix(seed ^ 1); }
std::uint64_t ends_seed(std::uint64_t seed) { return mix(seed ^ 2); }

// Whether anything is remembered: a line is read against the registry only then, so that logging
// before the first secret neither makes the registry nor draws its seed (the process's first use of
// the random generator comes after its start has set OpenSSL up).
std::atomic<bool> any_remembered{false};

class Registry {
public:
    Registry() {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed_), sizeof seed_) != 1)
            seed_ = mix(reinterpret_cast<std::uintptr_t>(this) ^ 0x9e3779b97f4a7c15ULL);
    }

    void remember(std::string_view secret, bool session) {
        const std::uint64_t whole = whole_fingerprint(secret);
        std::lock_guard lock(mu_);
        if (session_ && session_->whole == whole) return;
        std::optional<Remembered> known;
        if (auto it = std::find_if(secrets_.begin(), secrets_.end(), [&](const auto& r) { return r.whole == whole; });
            it != secrets_.end()) {
            known = std::move(*it);
            secrets_.erase(it);
        }
        Remembered r = known ? std::move(*known) : fingerprints_of(secret, whole);
        if (session) {
            if (session_) keep(std::move(*session_));
            session_ = std::move(r);
        } else {
            keep(std::move(r));
        }
        publish();
    }

    void forget() {
        std::lock_guard lock(mu_);
        secrets_.clear();
        session_.reset();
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

    Remembered fingerprints_of(std::string_view secret, std::uint64_t whole) const {
        Remembered r{whole, {}, {}, {}, {}};
        add_pieces(secret, r);
        // The base64 a text holding the secret encodes to holds the encoding of the secret's whole
        // groups of three from its first, second or third byte on, whatever came before it.
        for (std::size_t from = 0; from < 3 && from < secret.size(); ++from) {
            std::string_view groups = secret.substr(from);
            groups = groups.substr(0, groups.size() - groups.size() % 3);
            for (const auto alphabet : {base::Base64Alphabet::Standard, base::Base64Alphabet::Url})
                add_pieces(base::base64_encode(groups, alphabet, base::Base64Padding::Without), r);
        }
        for (std::size_t size = kShortestEdgePiece; size < kShortestRemovedPiece && size <= secret.size(); ++size) {
            r.starts.push_back(edge_fingerprint(secret.data(), size, starts_seed(seed_)));
            r.ends.push_back(edge_fingerprint(secret.data() + secret.size() - size, size, ends_seed(seed_)));
        }
        return r;
    }

    void add_pieces(std::string_view form, Remembered& r) const {
        if (form.size() < kShortestRemovedPiece) return;
        for (std::size_t at = 0; at + kPiece <= form.size(); ++at) {
            const PieceWords w = words_of(form.data() + at);
            r.pieces.push_back(fingerprint(w, seed_));
            r.sieve.push_back(sieve_hash(w, seed_));
        }
    }

    // Called with the lock held.
    void keep(Remembered r) {
        secrets_.push_back(std::move(r));
        if (secrets_.size() > kKeptSecrets) secrets_.pop_front();
    }

    // Called with the lock held.
    void publish() {
        std::vector<std::uint64_t> pieces;
        std::vector<std::uint32_t> sieve;
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> ends;
        const auto add = [&](const Remembered& r) {
            pieces.insert(pieces.end(), r.pieces.begin(), r.pieces.end());
            sieve.insert(sieve.end(), r.sieve.begin(), r.sieve.end());
            starts.insert(starts.end(), r.starts.begin(), r.starts.end());
            ends.insert(ends.end(), r.ends.begin(), r.ends.end());
        };
        if (session_) add(*session_);
        for (const auto& r : secrets_) add(r);
        const bool any = !pieces.empty();
        table_ = any ? std::make_shared<const Table>(Table{seed_, PieceFilter(sieve), FingerprintSet(pieces),
                                                           FingerprintSet(starts), FingerprintSet(ends)})
                     : nullptr;
        any_remembered.store(any, std::memory_order_release);
    }

    mutable std::mutex mu_;
    std::uint64_t seed_ = 0;
    std::optional<Remembered> session_;
    std::deque<Remembered> secrets_;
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
            if (table->holds(text.data() + at)) removal.add(at, at + kPiece, false);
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
            bool open = false;
            for (std::size_t at = 0; at + kPiece <= size; ++at) {
                if (open && at > run_end) {
                    if (run_end > size_) break;  // the run that reaches into the record ended
                    open = false;
                }
                if (!open && at >= size_) break;  // a run starting here lies in the record alone
                if (!table->holds(joined.data() + at)) continue;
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
