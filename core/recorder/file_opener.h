#pragma once
// Opening a recording copied off the recorder. The recorder keeps every recording in its own
// sealed format, KAF1, made for the owner key of the person who owns it (all numbers big-endian):
//
//   header (138 bytes)  "KAF1", version 2, suite 3, 0, header length 138, 8 bytes not read,
//                       file id (16), nonce prefix (8), 19 bytes not read, chunk size exponent
//                       (13 to 16), 1, three zeros, key-wrap type 2, the owner key's fingerprint
//                       (8), an ephemeral X25519 public key (32), the wrapped file key (16 + tag)
//   chunk records       length n (never FF FF FF FF), n bytes sealed and a 16-byte tag
//   closing record      FF FF FF FF, chunk count (4), total plaintext bytes (8), a 16-byte tag
//
// Every seal is AES-128-CCM with a 12-byte nonce and a 16-byte tag. Chunk i: nonce prefix and i,
// associated data the header's SHA-256, i and a last flag. The closing record seals nothing under
// nonce prefix and FF FF FF FF, over the header digest, FF FF FF FF and its own 12 bytes. The file
// key is wrapped for the owner: X25519 of the owner's clamped exchange secret and the ephemeral
// key, HKDF-SHA256 (salt: ephemeral and own public key) with our wrap label, opened under our wrap
// nonce with "KAF1", the file id and 0x02 as associated data.
//
// A cut copy is no failure: what opened is given with `complete` false. Pure: no file, no state;
// every copy of key material is wiped before it is released.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_keys/owner_key.h"

namespace velto::core::recorder {

inline constexpr std::size_t kKaf1HeaderSize = 138;

struct Opened {
    std::string audio;
    bool complete = false;
};

struct OpenError {
    enum class Kind : std::uint8_t { NoUsableKey, NotKaf1, WrongKey, Damaged };
    enum class Cause : std::uint8_t { None, KeyUnwrap, Chunk, Closing };
    Kind kind = Kind::Damaged;
    Cause cause = Cause::None;
    std::uint32_t chunk = 0;  // Cause::Chunk
    std::string_view text() const;
    bool operator==(const OpenError&) const = default;
};

namespace file_opener {

// The bytes of a copied file and the candidate owner keys (32 hex digits each, either case;
// duplicates count once).
std::expected<Opened, OpenError> decrypt(std::string_view file, const std::vector<std::string>& keys);
// Bytes 4 to 65 of a header keep the format's rules (at least 66 bytes).
bool check_header(std::string_view header);
// The 16-byte file key wrapped in a full header for the owner key; none when it does not unwrap.
std::optional<recorder_keys::OwnerKey> unwrap_file_key(std::string_view key_text, std::string_view header);

}  // namespace file_opener

}  // namespace velto::core::recorder
