#include "core/crash/known_secrets.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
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
constexpr std::size_t kKeptSecrets = 32;
// Of a longer secret only its first bytes are fingerprinted: they are enough to find it.
constexpr std::size_t kLongestFingerprinted = 512;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::uint64_t fingerprint(const char* piece, std::uint64_t seed) {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, piece, sizeof head);
    std::memcpy(&tail, piece + sizeof head, sizeof tail);
    static_assert(sizeof head + sizeof tail == kPiece);
    return mix(mix(head ^ seed) ^ tail ^ (seed << 13));
}

// What a scan reads: the sorted fingerprints, and a bit per value of their low 16 bits so that
// most places of a text are passed over without a search.
struct Table {
    std::uint64_t seed = 0;
    std::vector<std::uint64_t> sorted;
    std::array<std::uint64_t, 1024> bits{};

    bool holds(std::uint64_t fp) const {
        const auto low = static_cast<std::uint16_t>(fp);
        if (!(bits[low >> 6] >> (low & 63) & 1)) return false;
        return std::binary_search(sorted.begin(), sorted.end(), fp);
    }
};

struct Remembered {
    std::uint64_t whole;  // the fingerprint of the secret's every byte, to know it again
    std::vector<std::uint64_t> pieces;
};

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

    void remember(std::string_view secret) {
        const std::string_view head = secret.substr(0, kLongestFingerprinted);
        std::uint64_t whole = seed_;
        for (const char c : secret) whole = mix(whole ^ static_cast<unsigned char>(c));
        std::lock_guard lock(mu_);
        if (auto it = std::find_if(secrets_.begin(), secrets_.end(), [&](const auto& r) { return r.whole == whole; });
            it != secrets_.end()) {
            auto known = std::move(*it);
            secrets_.erase(it);
            secrets_.push_back(std::move(known));
            return;
        }
        Remembered r{whole, {}};
        add_pieces(head, r.pieces);
        // The base64 a text holding the secret encodes to holds the encoding of the secret's whole
        // groups of three from its first, second or third byte on, whatever came before it.
        for (std::size_t from = 0; from < 3 && from < head.size(); ++from) {
            std::string_view groups = head.substr(from);
            groups = groups.substr(0, groups.size() - groups.size() % 3);
            for (const auto alphabet : {base::Base64Alphabet::Standard, base::Base64Alphabet::Url})
                add_pieces(base::base64_encode(groups, alphabet, base::Base64Padding::Without), r.pieces);
        }
        secrets_.push_back(std::move(r));
        if (secrets_.size() > kKeptSecrets) secrets_.pop_front();
        publish();
    }

    void forget() {
        std::lock_guard lock(mu_);
        secrets_.clear();
        publish();
    }

    std::shared_ptr<const Table> table() const {
        std::lock_guard lock(mu_);
        return table_;
    }

private:
    void add_pieces(std::string_view form, std::vector<std::uint64_t>& out) const {
        if (form.size() < kShortestRemovedPiece) return;
        for (std::size_t at = 0; at + kPiece <= form.size(); ++at) out.push_back(fingerprint(form.data() + at, seed_));
    }

    // Called with the lock held.
    void publish() {
        auto table = std::make_shared<Table>();
        table->seed = seed_;
        for (const auto& r : secrets_) table->sorted.insert(table->sorted.end(), r.pieces.begin(), r.pieces.end());
        std::sort(table->sorted.begin(), table->sorted.end());
        table->sorted.erase(std::unique(table->sorted.begin(), table->sorted.end()), table->sorted.end());
        for (const auto fp : table->sorted) {
            const auto low = static_cast<std::uint16_t>(fp);
            table->bits[low >> 6] |= std::uint64_t{1} << (low & 63);
        }
        const bool any = !table->sorted.empty();
        table_ = any ? std::move(table) : nullptr;
        any_remembered.store(any, std::memory_order_release);
    }

    mutable std::mutex mu_;
    std::uint64_t seed_ = 0;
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

}  // namespace

void remember_secret(std::string_view secret) {
    if (secret.size() < kShortestRemovedPiece || !printable_ascii(secret)) return;
    registry().remember(secret);
}

void forget_remembered_secrets() {
    if (any_remembered.load(std::memory_order_acquire)) registry().forget();
}

std::optional<std::string> remove_remembered_secrets(std::string_view text) {
    if (text.size() < kShortestRemovedPiece || !any_remembered.load(std::memory_order_acquire)) return std::nullopt;
    const auto table = registry().table();
    if (!table) return std::nullopt;
    std::optional<std::string> out;
    std::size_t copied = 0;
    // The run of found pieces being read: [run_start, run_end).
    std::size_t run_start = 0;
    std::size_t run_end = 0;
    auto close_run = [&] {
        if (run_end - run_start < kShortestRemovedPiece) return;
        if (!out) {
            out.emplace();
            out->reserve(text.size());
        }
        out->append(text.substr(copied, run_start - copied));
        *out += "[removed]";
        copied = run_end;
    };
    for (std::size_t at = 0; at + kPiece <= text.size(); ++at) {
        if (!table->holds(fingerprint(text.data() + at, table->seed))) continue;
        if (at > run_end) {
            close_run();
            run_start = at;
        }
        run_end = at + kPiece;
    }
    close_run();
    if (!out) return std::nullopt;
    out->append(text.substr(copied));
    return out;
}

}  // namespace velto::core::crash
