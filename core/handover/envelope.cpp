/*
 * Seals recorder keys into an envelope that only the holder of the receiver's secret can open,
 * opens it on that side, and derives six digits from the exchange. wrap_keys writes the frames
 * that read_frames checks, and unwrap_handover then decrypts them. Both directions build the entry
 * key and the authenticated data through entry_key and wrap_aad, so a change in the order or
 * framing of those bytes makes existing peers fail to open each other's envelopes. The digits
 * depend on the exact envelope bytes as well as on the check key and the reveal value.
 */
#include "core/handover/envelope.h"

#include <algorithm>
#include <span>

#include "core/base/encoding.h"
#include "core/handover/labels.h"
#include "core/recorder_keys/item_name.h"

namespace velto::core::handover {

namespace {

constexpr std::uint8_t kEntryKind = 3;
constexpr std::size_t kIdSize = 12;
constexpr std::size_t kHeaderSize = 42 + kIdSize;  // up to and including the ephemeral key
constexpr std::size_t kEntrySize = 86 + kIdSize;

// High byte first: 300 becomes 01 2C. Anything above 65,535 would lose its upper bits, so lengths
// must stay below that.
void put_u16(std::string& out, std::size_t n) {
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
}

// The caller must have checked that two bytes exist at `at`. The casts matter where char is
// signed: a byte of 0x80 or more would otherwise turn into a huge number.
std::size_t u16_at(std::string_view bytes, std::size_t at) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

std::string_view view_of(const base::X25519Key& key) { return {reinterpret_cast<const char*>(key.data()), 32}; }

base::X25519Key key_at(std::string_view bytes, std::size_t at) {
    base::X25519Key key{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, 32, key.begin());
    return key;
}

// Wipes the strings it was given when it goes.
class Wipes {
public:
    // Keeps pointers only, so the strings must outlive this object.
    explicit Wipes(std::initializer_list<std::string*> texts) : texts_(texts) {}
    ~Wipes() {
        for (auto* t : texts_) base::cleanse(*t);
    }

private:
    std::vector<std::string*> texts_;
};

// The label and the link id carry their lengths, so bytes cannot slide from one field to another
// and give the same result. Nothing here is sent: both sides rebuild it, and an entry made for
// another receiver key or link id does not open.
std::string wrap_aad(std::string_view header, const base::X25519Key& receiver_key, std::string_view link_id) {
    std::string aad;
    put_u16(aad, kWrapLabel.size());
    aad.append(kWrapLabel);
    aad.append(header);
    aad.append(view_of(receiver_key));
    put_u16(aad, link_id.size());
    aad.append(link_id);
    return aad;
}

// The entry's AES key: HKDF-SHA256 of the shared secret, salted with both public keys.
std::expected<std::string, HandoverError> entry_key(const base::X25519Key& shared, const base::X25519Key& ephemeral,
                                                    const base::X25519Key& receiver_key) {
    // The ephemeral key comes first on both sides; swapping the two halves gives a different AES
    // key.
    std::string salt(view_of(ephemeral));
    salt.append(view_of(receiver_key));
    auto key = base::hkdf_sha256(view_of(shared), salt, kWrapLabel, 32);
    if (!key) return std::unexpected(HandoverError::BadInput);
    return std::move(*key);
}

bool draw(platform::RandomSource& random, std::uint8_t* bytes, std::size_t size) {
    return random.fill(std::as_writable_bytes(std::span(bytes, size))).has_value();
}

}  // namespace

namespace crypto {

std::expected<std::array<std::uint8_t, 32>, HandoverError> commitment(std::string_view value) {
    if (value.size() != 32) return std::unexpected(HandoverError::BadInput);
    std::string message;
    put_u16(message, kCommitLabel.size());
    message.append(kCommitLabel);
    message.append(value);
    auto digest = base::sha256(message);
    // The message holds the reveal value, which must stay hidden until it is sent.
    base::cleanse(message);
    return digest;
}

bool commitment_matches(std::string_view value, const std::array<std::uint8_t, 32>& expected) {
    auto made = commitment(value);
    // A value that is not 32 bytes long has no commitment and so matches nothing.
    if (!made) return false;
    return base::constant_time_equal(std::string_view(reinterpret_cast<const char*>(made->data()), 32),
                                     std::string_view(reinterpret_cast<const char*>(expected.data()), 32));
}

std::string digits_of_mac(const std::array<std::uint8_t, 32>& mac) {
    // Takes the first four bytes, high byte first, with the top bit cleared. Bytes 00 0F 42 41
    // make 1,000,001, the remainder is 1, and filling from the right over zeros gives "000001".
    const std::uint32_t n = (static_cast<std::uint32_t>(mac[0] & 0x7F) << 24) |
                            (static_cast<std::uint32_t>(mac[1]) << 16) | (static_cast<std::uint32_t>(mac[2]) << 8) |
                            mac[3];
    std::string digits(6, '0');
    std::uint32_t rest = n % 1'000'000;
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return digits;
}

std::expected<std::string, HandoverError> short_auth_digits(std::string_view code_secret, std::string_view reveal_value,
                                                            std::string_view link_id,
                                                            const base::X25519Key& receiver_key,
                                                            std::string_view envelope) {
    if (!is_code_link_id(link_id) || reveal_value.size() != 32 || !is_canonical_public_key(receiver_key) ||
        envelope.empty() || code_secret.size() != 16)
        return std::unexpected(HandoverError::BadInput);
    // Both PCs must feed the same fields in this order. The lengths in front keep the fields
    // apart, and the envelope goes in as its digest, which holds that field to 32 bytes whatever
    // the number of entries.
    std::string message;
    put_u16(message, kDigitsLabel.size());
    message.append(kDigitsLabel);
    put_u16(message, link_id.size());
    message.append(link_id);
    put_u16(message, 32);
    message.append(view_of(receiver_key));
    put_u16(message, 32);
    message.append(reveal_value);
    put_u16(message, 32);
    const auto envelope_digest = base::sha256(envelope);
    message.append(reinterpret_cast<const char*>(envelope_digest.data()), 32);
    auto mac = base::hmac_sha256(code_secret, message);
    base::cleanse(message);
    std::string digits = digits_of_mac(mac);
    base::cleanse(mac);
    return digits;
}

}  // namespace crypto

namespace give {

std::expected<std::string, HandoverError> wrap_keys(const code::HandoverCode& code, std::vector<ReceivedEntry> pairs,
                                                    platform::RandomSource& random) {
    if (pairs.empty() || pairs.size() > kMaxEnvelopeEntries) return std::unexpected(HandoverError::BadInput);
    // read_frames accepts only rising ids, and sorting also puts equal ids side by side, so
    // comparing neighbours below is enough to find a duplicate.
    std::sort(pairs.begin(), pairs.end(),
              [](const ReceivedEntry& a, const ReceivedEntry& b) { return a.recorder_id < b.recorder_id; });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!recorder_keys::is_recorder_id(pairs[i].recorder_id)) return std::unexpected(HandoverError::BadInput);
        if (i > 0 && pairs[i].recorder_id == pairs[i - 1].recorder_id) return std::unexpected(HandoverError::BadInput);
    }
    if (!is_code_link_id(code.link_id) || !is_canonical_public_key(code.receiver_key))
        return std::unexpected(HandoverError::BadInput);

    std::string out;
    out.push_back(1);
    out.push_back(static_cast<char>(pairs.size()));
    // From here on a failure has to leave through this, so that a partly built envelope is wiped
    // before it is dropped.
    auto fail = [&out](HandoverError e) {
        base::cleanse(out);
        return std::unexpected(e);
    };
    for (const auto& pair : pairs) {
        // Drawn anew for each entry, so no two entries share an AES key and nonce. The secret
        // wipes itself at the end of the round.
        recorder_keys::Wiped<32> ephemeral_secret;
        std::array<std::uint8_t, base::kAeadNonceSize> nonce{};
        if (!draw(random, ephemeral_secret.bytes().data(), 32) || !draw(random, nonce.data(), nonce.size()))
            return fail(HandoverError::NoRandom);
        auto ephemeral = base::x25519_public(ephemeral_secret.bytes());
        if (!ephemeral) return fail(HandoverError::BadInput);
        // The header is 3 + 2 + 12 + 4 + 1 + 32 = 54 bytes, and read_frames relies on these
        // positions. The id length is written as a constant, so a recorder id must be exactly that
        // long.
        std::string header;
        header.push_back(static_cast<char>(kEntryKind));
        header.push_back(1);
        header.push_back(2);
        put_u16(header, kIdSize);
        header.append(pair.recorder_id);
        header.append(4, '\0');
        header.push_back(4);
        header.append(view_of(*ephemeral));
        auto shared = base::x25519_shared(ephemeral_secret.bytes(), code.receiver_key);
        if (!shared) return fail(HandoverError::NotAuthentic);
        auto key = entry_key(*shared, *ephemeral, code.receiver_key);
        base::cleanse(*shared);
        if (!key) return fail(key.error());
        // The header travels in clear but is authenticated here, so a changed id or ephemeral key
        // makes opening fail.
        const std::string aad = wrap_aad(header, code.receiver_key, code.link_id);
        const std::string_view nonce_view(reinterpret_cast<const char*>(nonce.data()), nonce.size());
        auto sealed = base::aes_256_gcm_seal(*key, nonce_view, aad, pair.key.view());
        base::cleanse(*key);
        if (!sealed) return fail(HandoverError::BadInput);
        std::string entry = header;
        entry.append(nonce_view);
        entry.append(*sealed);
        // With the 12-byte nonce and 32 sealed bytes (16 of key, 16 of tag) an entry is 98 bytes
        // long, written as 00 62.
        put_u16(out, entry.size());
        out.append(entry);
        base::cleanse(header);
        base::cleanse(entry);
    }
    return out;
}

std::expected<std::string, HandoverError> digits_for_reveal(const code::HandoverCode& code, std::string_view reveal,
                                                            std::string_view envelope) {
    // The reveal must be the value fixed in the code before the envelope was made; without this
    // check it could be chosen afterwards to suit the digits.
    if (!crypto::commitment_matches(reveal, code.commitment)) return std::unexpected(HandoverError::NotAuthentic);
    return crypto::short_auth_digits(code.code_secret.view(), reveal, code.link_id, code.receiver_key, envelope);
}

}  // namespace give

namespace receive {

namespace {

// Apart from the copied ephemeral key these are views into the envelope, so its bytes must outlive
// the frames.
struct EntryView {
    std::string_view header;
    std::string_view id;
    base::X25519Key ephemeral{};
    std::string_view nonce;
    std::string_view sealed;
};

// Reads the entries' frames; every check that needs no key.
std::expected<std::vector<EntryView>, HandoverError> read_frames(std::string_view bytes) {
    if (bytes.empty()) return std::unexpected(HandoverError::Malformed);
    // Checked before the length, so a lone byte of another version is reported as Unsupported and
    // not as Malformed.
    if (static_cast<unsigned char>(bytes[0]) != 1) return std::unexpected(HandoverError::Unsupported);
    if (bytes.size() < 2) return std::unexpected(HandoverError::Malformed);
    const std::size_t count = static_cast<unsigned char>(bytes[1]);
    if (count == 0 || count > kMaxEnvelopeEntries) return std::unexpected(HandoverError::Malformed);
    std::vector<EntryView> entries;
    std::size_t at = 2;
    for (std::size_t i = 0; i < count; ++i) {
        // `at` never passes the end, so the subtraction cannot wrap.
        if (bytes.size() - at < 2) return std::unexpected(HandoverError::Malformed);
        const std::size_t length = u16_at(bytes, at);
        at += 2;
        // At least two bytes, because the kind and its version are read next.
        if (length > bytes.size() - at || length < 2) return std::unexpected(HandoverError::Malformed);
        const std::string_view e = bytes.substr(at, length);
        at += length;
        const auto kind = static_cast<unsigned char>(e[0]);
        // A kind outside 1 to 4, or another version, is Unsupported; a known kind other than
        // kEntryKind is Malformed, since it has no place in an envelope.
        if (kind == 0 || kind > 4 || static_cast<unsigned char>(e[1]) != 1)
            return std::unexpected(HandoverError::Unsupported);
        if (kind != kEntryKind || length < 5) return std::unexpected(HandoverError::Malformed);
        const std::size_t m = u16_at(e, 3);
        // Makes e[9 + m], the last byte read before the key, exist: with m = 12 the entry needs at
        // least 22 bytes.
        if (m + 9 >= length) return std::unexpected(HandoverError::Malformed);
        // The length 4 is given because a view made from the literal alone would stop at its first
        // zero byte.
        if (e.substr(5 + m, 4) != std::string_view("\0\0\0\0", 4) || e[2] != 2 || e[9 + m] != 4)
            return std::unexpected(HandoverError::Malformed);
        const std::string_view id = e.substr(5, m);
        // 42 + m bytes are needed for key_at to read 32 bytes from 10 + m.
        if (!recorder_keys::is_recorder_id(id) || length < m + 42) return std::unexpected(HandoverError::Malformed);
        EntryView v;
        v.ephemeral = key_at(e, 10 + m);
        if (!is_canonical_public_key(v.ephemeral) || length != m + 86) return std::unexpected(HandoverError::Malformed);
        // Strictly rising ids rule out duplicates and leave one accepted order for a set of
        // entries.
        if (!entries.empty() && !(entries.back().id < id)) return std::unexpected(HandoverError::Malformed);
        v.header = e.substr(0, 42 + m);
        v.id = id;
        v.nonce = e.substr(42 + m, base::kAeadNonceSize);
        v.sealed = e.substr(54 + m);
        entries.push_back(v);
    }
    // Bytes left over after the last counted entry are refused.
    if (at != bytes.size()) return std::unexpected(HandoverError::Malformed);
    return entries;
}

}  // namespace

std::expected<UnwrappedHandover, HandoverError> unwrap_handover(HandoverRequest& request, std::string_view bytes) {
    // Comes first, so an envelope that turns out malformed also uses up the request; a second try
    // needs new keys and a new code.
    if (!request.take_use()) return std::unexpected(HandoverError::BadInput);
    if (!is_code_link_id(request.link_id)) return std::unexpected(HandoverError::BadInput);
    auto frames = read_frames(bytes);
    if (!frames) return std::unexpected(frames.error());
    auto own_public = base::x25519_public(request.secret.bytes());
    if (!own_public) return std::unexpected(HandoverError::BadInput);

    UnwrappedHandover out;
    for (const auto& f : *frames) {
        // The same secret wrap_keys reached from the other halves: there the ephemeral secret with
        // the receiver's public key, here the receiver's secret with the ephemeral public key.
        auto shared = base::x25519_shared(request.secret.bytes(), f.ephemeral);
        if (!shared) return std::unexpected(HandoverError::NotAuthentic);
        auto key = entry_key(*shared, f.ephemeral, *own_public);
        base::cleanse(*shared);
        if (!key) return std::unexpected(key.error());
        const std::string aad = wrap_aad(f.header, *own_public, request.link_id);
        // Fails when the header, the receiver key, the link id or the sealed bytes differ from
        // those used for sealing. One bad entry ends the whole unwrap, so the caller gets no
        // partial list.
        auto plain = base::aes_256_gcm_open(*key, f.nonce, aad, f.sealed);
        base::cleanse(*key);
        if (!plain) return std::unexpected(HandoverError::NotAuthentic);  // `out` wipes what it holds
        // Placed after the check, since there is no text to wipe on failure; it then covers both
        // the size error and the normal end of the round.
        Wipes wipe{&*plain};
        if (plain->size() != 16) return std::unexpected(HandoverError::Malformed);
        ReceivedEntry entry;
        entry.recorder_id = std::string(f.id);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(plain->data()), 16, entry.key.bytes().begin());
        out.entries.push_back(std::move(entry));
    }
    out.link_id = request.link_id;
    // Kept byte for byte, because short_auth_digits hashes the envelope and a rebuilt one could
    // give other digits.
    out.envelope = std::string(bytes);
    out.receiver_key = *own_public;
    return out;
}

}  // namespace receive
}  // namespace velto::core::handover
