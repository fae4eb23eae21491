#pragma once
// The envelope that carries owner keys from the giving PC to the receiving PC, the commitment to
// the receiving PC's reveal value, and the six digits both PCs show.
//
// Envelope: version 1 | count n (1-32) | n times (u16be length, entry). An entry (98 bytes) is
//   kind 3 | version 1 | 2 | u16be 12 | recorder ID | 0 0 0 0 | 4 | ephemeral key (32)   (header)
//   | nonce (12) | AES-256-GCM of the 16-byte key | tag (16)
// sealed with HKDF-SHA256(X25519(ephemeral, receiver), salt ephemeral || receiver, info label),
// over associated data that names the header, the receiver's key and the link, so an envelope made
// for another code or link fails at its tag. Entries stand in ascending ID order. Opening gives
// every key or none.
//
// The relay sees the envelope and the reveal but never the code: it can neither open the keys nor
// make digits that match. Every buffer that held secret material is wiped.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/handover/code.h"

namespace velto::core::handover {

enum class HandoverError { Malformed = 0, Unsupported = 1, NotAuthentic = 2, BadInput = 3, NoRandom = 4 };

// One recorder's key in a hand-over.
struct ReceivedEntry {
    std::string recorder_id;
    recorder_keys::OwnerKey key;
};

inline constexpr std::size_t kMaxEnvelopeEntries = 32;

namespace crypto {

std::expected<std::array<std::uint8_t, 32>, HandoverError> commitment(std::string_view value);
bool commitment_matches(std::string_view value, const std::array<std::uint8_t, 32>& commitment);
// Six decimal digits, leading zeros kept.
std::expected<std::string, HandoverError> short_auth_digits(std::string_view code_secret, std::string_view reveal_value,
                                                            std::string_view link_id,
                                                            const base::X25519Key& receiver_key,
                                                            std::string_view envelope);
// The digits of a MAC's first four bytes (the top bit left out).
std::string digits_of_mac(const std::array<std::uint8_t, 32>& mac);

}  // namespace crypto

namespace give {

// Seals the keys for the code's receiver; the pairs are sorted by ID. BadInput (before any random
// draw) for none or more than 32 pairs, an ID that is no recorder ID, or one ID twice.
std::expected<std::string, HandoverError> wrap_keys(const code::HandoverCode& code, std::vector<ReceivedEntry> pairs,
                                                    platform::RandomSource& random = platform::system_random());
// The digits this PC shows once the receiver revealed its value; NotAuthentic when the value does
// not match the code's commitment.
std::expected<std::string, HandoverError> digits_for_reveal(const code::HandoverCode& code, std::string_view reveal,
                                                            std::string_view envelope);

}  // namespace give

struct UnwrappedHandover {
    std::string link_id;
    std::string envelope;
    std::vector<ReceivedEntry> entries;
    base::X25519Key receiver_key{};
};

namespace receive {

// Uses the request up (also when the envelope does not open); a used request gives BadInput.
std::expected<UnwrappedHandover, HandoverError> unwrap_handover(HandoverRequest& request, std::string_view bytes);

}  // namespace receive
}  // namespace velto::core::handover
