#pragma once
// The owner key of a recorder and what is derived from it. A key is 16 random bytes, carried
// mostly as its text (32 hex digits, written in lower case, read in either case) and turned into
// bytes only where a derivation needs them:
//   - the exchange secret: HKDF-SHA256 of the key bytes (the fixed salt, the owner-key label as
//     info), 32 bytes; the recorder seals its recordings to its X25519 public key;
//   - the fingerprint: the first 8 bytes of SHA-256 over that public key, the key's identity
//     towards the service, written as 16 lower-case hex digits; the short fingerprint is its first
//     4 digits;
//   - the refusal mark: 4 hex digits of SHA-256 over the refusal label and the key bytes, naming
//     a key in item names and log lines without revealing it.
// Every buffer that held key bytes or key text is wiped before it is released.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/owner_key_store.h"
#include "platform/random.h"
#include "platform/secret_text.h"

namespace velto::core::recorder_keys {

// A byte array that zeroes itself when dropped.
template <std::size_t N>
class Wiped {
public:
    Wiped() = default;
    Wiped(const Wiped& other) = default;
    Wiped& operator=(const Wiped& other) = default;
    ~Wiped() { platform::wipe_bytes(bytes_.data(), N); }

    std::array<std::uint8_t, N>& bytes() { return bytes_; }
    const std::array<std::uint8_t, N>& bytes() const { return bytes_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), N}; }
    bool operator==(const Wiped& other) const { return bytes_ == other.bytes_; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

using OwnerKey = Wiped<16>;
using ExchangeSecret = Wiped<32>;
using Fingerprint = std::array<std::uint8_t, 8>;

namespace owner_key {

// A new key's text from the system's random generator; an error when it gives no bytes.
std::expected<platform::SecretText, std::string> generate_text(
    platform::RandomSource& random = platform::system_random());
// Exactly 32 digits 0-9, a-f, A-F; anything else (a sign, a blank, a line end) is none.
std::optional<OwnerKey> from_hex(std::string_view text);
// None when the text is not a key.
std::optional<ExchangeSecret> exchange_secret(std::string_view text);
std::optional<Fingerprint> fingerprint_bytes(std::string_view text);
std::optional<Fingerprint> fingerprint_of_key(const OwnerKey& key);
// 16 lower-case hex digits, whatever the case of the key text; none when it is not a key.
std::optional<std::string> fingerprint_text(std::string_view text);
// As fingerprint_text; the text is wiped and released whatever the result.
std::optional<std::string> fingerprint_of_text(platform::SecretText text);
// The first 4 digits of the fingerprint text.
std::optional<std::string> short_fingerprint(std::string_view text);
// 4 lower-case hex digits.
std::string refusal_mark(const OwnerKey& key);

// An item of the key store read as an owner key.
struct ItemKey {
    enum class State { Key, Unreadable, NotAKey };
    State state = State::Unreadable;
    OwnerKey key;  // when State::Key
};
// Absent and failed reads are both Unreadable; the value read is wiped.
ItemKey read_item(platform::KeyStore& store, std::string_view item);

}  // namespace owner_key
}  // namespace velto::core::recorder_keys
