#pragma once
// The hand-over code: the text the receiving PC shows and the person carries to the PC that holds
// the key. It is "velto-handover:1:" and base64url (no padding) of
//   version 1 | check key (16) | receiver's X25519 public key (32) | commitment (32) | link id (1-64)
// so a code is 127 to 211 characters. It carries no secret of the receiving PC, but its check key
// is what makes the six digits: never log a code, show it in a step line or put it in an error.
//
// Exactly one text is accepted for each byte string: no padding, no "+" or "/", no white space
// (the caller trims), unused trailing bits zero. Every buffer that held decoded bytes is wiped.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/crypto.h"
#include "core/recorder_keys/owner_key.h"
#include "platform/random.h"

namespace velto::core::handover {

using recorder_keys::Wiped;

// A link id that can travel in a code: 1 to 64 bytes 0x21..0x7E.
bool is_code_link_id(std::string_view link_id);

// 32 bytes read little-endian: top bit clear and below 2^255 - 19.
bool is_canonical_public_key(const base::X25519Key& key);

namespace code {

struct HandoverCode {
    std::string link_id;
    Wiped<16> code_secret;
    base::X25519Key receiver_key{};
    std::array<std::uint8_t, 32> commitment{};
};

// Base64url without padding.
std::string base64url_encode(std::string_view bytes);
// The one canonical base64url text of some bytes: no padding, alphabet only, zero spare bits.
std::optional<std::string> base64url_decode(std::string_view text);

// None for every text that is not exactly a code.
std::optional<HandoverCode> parse(std::string_view text);
// The last four characters (Unicode scalar values) of a text, or all of it when shorter.
std::string last_four_chars(std::string_view text);

}  // namespace code

// The receiving PC's material of one hand-over. The secret, the check key and the reveal value
// never leave this PC until the reveal is sent; all three are wiped when the request goes. A
// request opens at most one envelope: `take_use` marks it the first time.
class HandoverRequest {
public:
    std::string link_id;
    Wiped<32> secret;
    Wiped<16> code_secret;
    Wiped<32> reveal_value;
    base::X25519Key receiver_key{};
    std::array<std::uint8_t, 32> commitment{};

    // True the first time only.
    bool take_use() { return !used_.exchange(true); }
    bool used() const { return used_.load(); }

private:
    std::atomic<bool> used_{false};
};

namespace receive {

enum class RequestError { TextRefused, NoRandom };
// Draws the secret, the check key and the reveal value (in that order) for a relay link; a link id
// that cannot travel in a code is refused before anything is drawn.
std::expected<std::unique_ptr<HandoverRequest>, RequestError> new_request_keys(
    std::string_view link_id, platform::RandomSource& random = platform::system_random());
// The code text of the request.
std::string handover_code(const HandoverRequest& request);

// Bytes that are not UTF-8, handed back as they came.
struct BytesNotText {
    std::string bytes;
};
// The bytes as text when they are valid UTF-8.
std::expected<std::string, BytesNotText> text_from_bytes(std::string bytes);

}  // namespace receive
}  // namespace velto::core::handover
