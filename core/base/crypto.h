#pragma once
// The cryptographic building blocks of the recorder keys and their hand-over, and of the speech
// model's proof, on OpenSSL 3's libcrypto: X25519, HKDF-SHA256, HMAC-SHA256, AES-256-GCM and
// AES-128-CCM, Poly1305, a comparison in constant time and wiping. Byte strings travel as
// std::string; buffers that held secrets are wiped by the caller with `cleanse`. Random values
// never come from here: callers draw them from platform::RandomSource, so tests can fix them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/base/encoding.h"

namespace velto::core::base {

using X25519Key = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

// Overwrites the bytes with zeros in a way the compiler keeps.
void cleanse(void* bytes, std::size_t size);
// Wipes the string over its whole capacity, then empties it.
void cleanse(std::string& text);
template <std::size_t N>
void cleanse(std::array<std::uint8_t, N>& bytes) {
    cleanse(bytes.data(), N);
}

// True when both hold the same bytes; the time taken depends only on the sizes.
bool constant_time_equal(std::string_view a, std::string_view b);

// The public key of a secret (RFC 7748: the secret is clamped as the function defines).
std::expected<X25519Key, std::string> x25519_public(const X25519Key& secret);
// The shared secret of our secret and the peer's public key; an all-zero result (a public key of
// small order) is refused.
std::expected<X25519Key, std::string> x25519_shared(const X25519Key& secret, const X25519Key& peer_public);

// HKDF-SHA256 (RFC 5869): extract with the salt, expand with the info to `size` bytes (at most
// 255 * 32).
std::expected<std::string, std::string> hkdf_sha256(std::string_view input_key, std::string_view salt,
                                                    std::string_view info, std::size_t size);

Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// AES-256-GCM with a 12-byte nonce: the cipher text followed by the 16-byte tag. An empty text
// seals to the tag alone.
std::expected<std::string, std::string> aes_256_gcm_seal(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view plain);
// Opens what aes_256_gcm_seal made; any change to key, nonce, associated data or bytes fails.
std::expected<std::string, std::string> aes_256_gcm_open(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view sealed);

// AES-128-CCM with a 7- to 13-byte nonce (12 in our formats) and a tag of 4 to 16 bytes, even
// (16 in our formats): the cipher text followed by the tag.
std::expected<std::string, std::string> aes_128_ccm_seal(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view plain,
                                                         std::size_t tag_size = kAeadTagSize);
std::expected<std::string, std::string> aes_128_ccm_open(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view sealed,
                                                         std::size_t tag_size = kAeadTagSize);

// Poly1305 (RFC 8439) of data that arrives in pieces: a 16-byte tag under a 32-byte key. With a
// key that is random and secret, two texts of at most L bytes that differ get the same tag with a
// chance below L / 2^102; that makes it a proof, several times cheaper than SHA-256, that a second
// reading of a file gave the bytes of the first. The key must never serve another pair of texts.
inline constexpr std::size_t kPoly1305KeySize = 32;
using Poly1305Key = std::array<std::uint8_t, kPoly1305KeySize>;
using Poly1305Tag = std::array<std::uint8_t, 16>;

class Poly1305 {
public:
    explicit Poly1305(std::span<const std::uint8_t, kPoly1305KeySize> key);
    ~Poly1305();
    Poly1305(const Poly1305&) = delete;
    Poly1305& operator=(const Poly1305&) = delete;
    void update(std::string_view bytes);
    Poly1305Tag finish();

private:
    void* ctx_;
};

}  // namespace velto::core::base
