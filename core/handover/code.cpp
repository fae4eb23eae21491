/*
 * Makes the hand-over code on the receiving PC and reads it on the other one. new_request_keys
 * draws the secrets and derives the public key and commitment, handover_code packs the code's
 * parts into bytes and encodes them, and parse undoes both steps, so the two must agree on the
 * layout. Both also register the code text through remember_secret.
 */
#include "core/handover/code.h"

#include <algorithm>
#include <span>

#include "core/base/encoding.h"
#include "core/base/utf8.h"
#include "core/crash/known_secrets.h"
#include "core/handover/envelope.h"
#include "core/handover/labels.h"

namespace velto::core::handover {

namespace {

constexpr std::size_t kFixedPart = 81;  // version, check key, receiver key, commitment
constexpr std::size_t kMaxLinkId = 64;

bool is_url_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Wipes a string whatever happens to the function that holds it.
struct WipeOnExit {
    // A reference, so the string must be declared before this object and outlive it.
    std::string& text;
    ~WipeOnExit() { base::cleanse(text); }
};

}  // namespace

bool is_code_link_id(std::string_view link_id) {
    // Bytes above 0x7F fail whether char is signed or not: they are either negative or greater
    // than 0x7E.
    return !link_id.empty() && link_id.size() <= kMaxLinkId &&
           std::all_of(link_id.begin(), link_id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

bool is_canonical_public_key(const base::X25519Key& key) {
    if (key[31] & 0x80) return false;
    // Below 2^255 - 19 unless it is 7F FF .. FF followed by a first byte of ED or more.
    if (key[31] != 0x7F) return true;
    for (std::size_t i = 1; i < 31; ++i)
        if (key[i] != 0xFF) return true;
    // The prime is ED FF .. FF 7F in this byte order, so with the other bytes at those values a
    // first byte of EC still passes and ED does not.
    return key[0] < 0xED;
}

namespace code {

std::string base64url_encode(std::string_view bytes) {
    return base::base64_encode(bytes, base::Base64Alphabet::Url, base::Base64Padding::Without);
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // One character left over carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), is_url_alphabet)) return std::nullopt;
    auto decoded = base::base64_decode(text, base::Base64Alphabet::Url);
    if (!decoded) return std::nullopt;
    // Encoding again catches spare bits that are not zero: "AA" and "AB" both stand for one zero
    // byte, but only "AA" comes back the same.
    std::string again = base64url_encode(*decoded);
    const bool same = again == text;
    base::cleanse(again);
    if (!same) {
        base::cleanse(*decoded);
        return std::nullopt;
    }
    return std::move(*decoded);
}

std::optional<HandoverCode> parse(std::string_view text) {
    if (text.size() <= kCodePrefix.size() || !text.starts_with(kCodePrefix)) return std::nullopt;
    auto decoded = base64url_decode(text.substr(kCodePrefix.size()));
    if (!decoded) return std::nullopt;
    WipeOnExit wipe{*decoded};
    const std::string& d = *decoded;
    // Accepts 82 to 145 bytes, which also keeps the fixed offsets below in range.
    if (d.size() < kFixedPart + 1 || d.size() > kFixedPart + kMaxLinkId || d[0] != 1) return std::nullopt;
    HandoverCode code;
    // The offsets 1, 17, 49 and 81 follow from the sizes 1 + 16 + 32 + 32, in the order
    // handover_code appends the parts.
    std::copy_n(d.begin() + 1, 16, code.code_secret.bytes().begin());
    std::copy_n(d.begin() + 17, 32, code.receiver_key.begin());
    std::copy_n(d.begin() + 49, 32, code.commitment.begin());
    if (!is_canonical_public_key(code.receiver_key)) return std::nullopt;
    auto link_id = handover::receive::text_from_bytes(d.substr(kFixedPart));
    if (!link_id || !is_code_link_id(*link_id)) return std::nullopt;
    code.link_id = std::move(*link_id);
    crash::remember_secret(text);
    crash::remember_secret(code.link_id);
    return code;
}

std::string last_four_chars(std::string_view text) {
    // Walk back over four scalar values: a byte that is not a continuation byte starts one.
    std::size_t start = text.size();
    int count = 0;
    // For "abcdé", six bytes, the walk counts the two bytes of "é" as one character and stops at
    // "b", giving "bcdé".
    while (start > 0 && count < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++count;
    }
    return std::string(text.substr(start));
}

}  // namespace code

namespace receive {

std::expected<std::string, BytesNotText> text_from_bytes(std::string bytes) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(BytesNotText{std::move(bytes)});
    return bytes;
}

std::expected<std::unique_ptr<HandoverRequest>, RequestError> new_request_keys(std::string_view link_id,
                                                                               platform::RandomSource& random) {
    if (!is_code_link_id(link_id)) return std::unexpected(RequestError::TextRefused);
    auto request = std::make_unique<HandoverRequest>();
    request->link_id = std::string(link_id);
    auto draw = [&random](auto& wiped) {
        auto& bytes = wiped.bytes();
        return random.fill(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))).has_value();
    };
    // The request's own buffers wipe themselves when it goes.
    if (!draw(request->secret) || !draw(request->code_secret) || !draw(request->reveal_value))
        return std::unexpected(RequestError::NoRandom);
    auto public_key = base::x25519_public(request->secret.bytes());
    if (!public_key) return std::unexpected(RequestError::NoRandom);
    request->receiver_key = *public_key;
    // Fixes the reveal value now without showing it; the giving side later checks the revealed
    // value against this through commitment_matches.
    auto commitment = crypto::commitment(request->reveal_value.view());
    if (!commitment) return std::unexpected(RequestError::NoRandom);
    request->commitment = *commitment;
    return request;
}

std::string handover_code(const HandoverRequest& request) {
    std::string payload;
    // Takes the full size at once: growing the string would free a smaller buffer that still holds
    // the check key, out of reach of the wipe below.
    payload.reserve(kFixedPart + request.link_id.size());
    payload.push_back(1);
    payload.append(request.code_secret.view());
    payload.append(reinterpret_cast<const char*>(request.receiver_key.data()), 32);
    payload.append(reinterpret_cast<const char*>(request.commitment.data()), 32);
    payload.append(request.link_id);
    std::string encoded = code::base64url_encode(payload);
    base::cleanse(payload);
    std::string text = std::string(kCodePrefix) + encoded;
    base::cleanse(encoded);
    crash::remember_secret(text);
    crash::remember_secret(request.link_id);
    return text;
}

}  // namespace receive
}  // namespace velto::core::handover
