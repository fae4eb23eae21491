/*
 * Makes owner keys and derives from them the exchange secret, the fingerprints and the refusal
 * mark. Text enters through from_hex, which rejects a malformed key before any derivation runs;
 * the fingerprint functions then build on one another, from key to secret to public key to digest.
 * An empty optional from any step is passed on unchanged. Nothing is shared between calls.
 */
#include "core/recorder_keys/owner_key.h"

#include <algorithm>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/recorder_keys/owner_key_constants.h"

namespace velto::core::recorder_keys::owner_key {
namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<ExchangeSecret> secret_of_key(const OwnerKey& key) {
    const std::string_view salt(reinterpret_cast<const char*>(kOwnerKeySalt.data()), kOwnerKeySalt.size());
    // The length asked for must equal the size of ExchangeSecret, since the copy below writes
    // every derived byte into that array.
    auto derived = base::hkdf_sha256(key.view(), salt, kOwnerKeyLabel, 32);
    if (!derived) return std::nullopt;
    ExchangeSecret secret;
    std::copy(derived->begin(), derived->end(), secret.bytes().begin());
    // The derived buffer does not wipe itself as ExchangeSecret does, so it is cleared by hand
    // once copied.
    base::cleanse(*derived);
    return secret;
}

}  // namespace

std::expected<platform::SecretText, std::string> generate_text(platform::RandomSource& random) {
    OwnerKey key;
    auto filled = random.fill(std::as_writable_bytes(std::span(key.bytes())));
    if (!filled) return std::unexpected(filled.error());
    std::string text = base::hex_lower(key.view());
    return platform::SecretText(std::move(text));
}

std::optional<OwnerKey> from_hex(std::string_view text) {
    // This exact length also keeps the index 2 * i + 1, at most 31, inside the text.
    if (text.size() != 32) return std::nullopt;
    OwnerKey key;  // wipes itself, also when parsing stops half-way
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hex_digit_value(text[2 * i]);
        const int lo = hex_digit_value(text[2 * i + 1]);
        // Must precede the arithmetic: for "g0" hi is -1 and lo 0, and -16 would be stored as the
        // byte 0xF0. For "1f" the values 1 and 15 give 31.
        if (hi < 0 || lo < 0) return std::nullopt;
        key.bytes()[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

std::optional<ExchangeSecret> exchange_secret(std::string_view text) {
    const auto key = from_hex(text);
    if (!key) return std::nullopt;
    return secret_of_key(*key);
}

std::optional<Fingerprint> fingerprint_of_key(const OwnerKey& key) {
    const auto secret = secret_of_key(key);
    if (!secret) return std::nullopt;
    // x25519_public clamps a copy of the secret as RFC 7748 defines.
    auto pub = base::x25519_public(secret->bytes());
    if (!pub) return std::nullopt;
    const auto digest = base::sha256(std::string_view(reinterpret_cast<const char*>(pub->data()), pub->size()));
    Fingerprint fp{};
    std::copy_n(digest.begin(), fp.size(), fp.begin());
    return fp;
}

std::optional<Fingerprint> fingerprint_bytes(std::string_view text) {
    const auto key = from_hex(text);
    if (!key) return std::nullopt;
    return fingerprint_of_key(*key);
}

std::optional<std::string> fingerprint_text(std::string_view text) {
    const auto fp = fingerprint_bytes(text);
    if (!fp) return std::nullopt;
    return base::hex_lower(*fp);
}

std::optional<std::string> fingerprint_of_text(platform::SecretText text) {
    auto fp = fingerprint_text(text.view());
    // Wiped only after the fingerprint is computed, because view() reads the same text.
    text.wipe();
    return fp;
}

std::optional<std::string> short_fingerprint(std::string_view text) {
    auto fp = fingerprint_text(text);
    if (!fp) return std::nullopt;
    return fp->substr(0, 4);
}

// Two digest bytes allow 65,536 marks, so different keys can share one; an equal mark does not
// prove an equal key. The label goes in before the key bytes, and swapping the two would change
// every mark.
std::string refusal_mark(const OwnerKey& key) {
    base::Sha256 h;
    h.update(kRefusalMarkLabel);
    h.update(key.view());
    const auto digest = h.finish();
    return base::hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 2));
}

ItemKey read_item(platform::KeyStore& store, std::string_view item) {
    const platform::KeyRead read = store.get(item);  // its value wipes itself
    ItemKey result;
    // Returns the default state, Unreadable, for absent and failed reads alike; NotAKey is kept
    // for a value that was read but is no key.
    if (read.state != platform::KeyRead::State::Present) return result;
    if (auto key = from_hex(read.value.view())) {
        result.state = ItemKey::State::Key;
        result.key = *key;
    } else {
        result.state = ItemKey::State::NotAKey;
    }
    return result;
}

}  // namespace velto::core::recorder_keys::owner_key
