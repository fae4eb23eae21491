#include "core/recorder/file_opener.h"

#include <algorithm>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/recorder_keys/owner_key_constants.h"

namespace velto::core::recorder {
namespace {

namespace rk = recorder_keys;

constexpr std::string_view kMagic = "KAF1";
constexpr std::uint32_t kClosingMark = 0xFFFFFFFFu;
constexpr std::uint32_t kLastChunkIndex = 4'294'967'293u;  // 2^32 - 3

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::uint64_t be64(std::string_view b, std::size_t at) { return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4); }

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string view_of(const base::X25519Key& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

}  // namespace

std::string_view OpenError::text() const {
    switch (kind) {
        case Kind::NoUsableKey: return "the file could not be opened";
        case Kind::NotKaf1: return "the file is not an encrypted (KAF1) recording";
        case Kind::WrongKey: return "the stored key is not the one this file was made under";
        case Kind::Damaged: return "the copy is damaged; fetch it again";
    }
    return "the copy could not be read";
}

bool file_opener::check_header(std::string_view h) {
    if (h.size() < 66) return false;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(h[i]); };
    return at(4) == 2 && at(5) == 3 && at(6) == 0 && at(7) == 0x00 && at(8) == 0x8A && at(60) >= 13 && at(60) <= 16 &&
           at(61) == 1 && at(62) == 0 && at(63) == 0 && at(64) == 0 && at(65) == 2;
}

std::optional<rk::OwnerKey> file_opener::unwrap_file_key(std::string_view key_text, std::string_view header) {
    if (header.size() < kKaf1HeaderSize) return std::nullopt;
    auto secret = rk::owner_key::exchange_secret(key_text);
    if (!secret) return std::nullopt;
    base::X25519Key own{};
    std::copy(secret->bytes().begin(), secret->bytes().end(), own.begin());
    own[0] &= 248;
    own[31] &= 63;
    own[31] |= 64;
    base::X25519Key ephemeral{};
    std::copy_n(header.begin() + 74, 32, reinterpret_cast<char*>(ephemeral.data()));
    auto own_public = base::x25519_public(own);
    auto shared = own_public ? base::x25519_shared(own, ephemeral) : std::unexpected(std::string());
    base::cleanse(own);
    if (!own_public || !shared) return std::nullopt;
    auto ikm = view_of(*shared);
    base::cleanse(*shared);
    auto wrap_key = base::hkdf_sha256(ikm, view_of(ephemeral) + view_of(*own_public), rk::kKeyWrapLabel, 16);
    base::cleanse(ikm);
    if (!wrap_key) return std::nullopt;
    std::string aad(kMagic);
    aad.append(header.substr(17, 16));
    aad.push_back('\x02');
    const std::string_view nonce(reinterpret_cast<const char*>(rk::kKeyWrapNonce.data()), rk::kKeyWrapNonce.size());
    auto file_key = base::aes_128_ccm_open(*wrap_key, nonce, aad, header.substr(106, 32));
    base::cleanse(*wrap_key);
    if (!file_key || file_key->size() != 16) return std::nullopt;
    rk::OwnerKey out;
    std::copy(file_key->begin(), file_key->end(), reinterpret_cast<char*>(out.bytes().data()));
    base::cleanse(*file_key);
    return out;
}

std::expected<Opened, OpenError> file_opener::decrypt(std::string_view file, const std::vector<std::string>& keys) {
    // Usable keys, in order, each once.
    std::vector<std::string> usable;
    for (const auto& text : keys) {
        if (text.empty()) continue;
        std::string lower(text);
        for (auto& c : lower)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        const bool form = lower.size() == 32 && std::all_of(lower.begin(), lower.end(), is_hex);
        if (form && std::find(usable.begin(), usable.end(), lower) == usable.end()) {
            usable.push_back(std::move(lower));
        } else {
            base::cleanse(lower);
        }
    }
    struct Wipe {
        std::vector<std::string>& keys;
        ~Wipe() {
            for (auto& k : keys) base::cleanse(k);
        }
    } wipe{usable};
    if (usable.empty()) return std::unexpected(OpenError{OpenError::Kind::NoUsableKey});

    if (file.size() < kKaf1HeaderSize || file.substr(0, 4) != kMagic || !check_header(file))
        return std::unexpected(OpenError{OpenError::Kind::NotKaf1});
    const auto header = file.substr(0, kKaf1HeaderSize);

    const std::string* chosen = nullptr;
    for (const auto& k : usable) {
        const auto fp = rk::owner_key::fingerprint_bytes(k);
        if (fp && std::equal(fp->begin(), fp->end(), reinterpret_cast<const std::uint8_t*>(header.data()) + 66)) {
            chosen = &k;
            break;
        }
    }
    if (!chosen) return std::unexpected(OpenError{OpenError::Kind::WrongKey});

    auto file_key = unwrap_file_key(*chosen, header);
    if (!file_key) return std::unexpected(OpenError{OpenError::Kind::Damaged, OpenError::Cause::KeyUnwrap});

    const auto digest = base::sha256(header);
    const std::string digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
    const std::size_t chunk_size = std::size_t{1} << static_cast<std::uint8_t>(header[60]);
    const auto prefix = header.substr(33, 8);

    Opened out;
    out.audio.reserve(file.size() - kKaf1HeaderSize);
    std::size_t at = kKaf1HeaderSize;
    std::uint32_t i = 0;
    std::uint64_t total = 0;
    bool last_seen = false;
    std::string nonce(prefix);
    nonce.resize(12);
    std::string aad = digest_bytes;
    aad.resize(37);
    const auto set_index = [](std::string& buffer, std::size_t pos, std::uint32_t v) {
        buffer[pos] = static_cast<char>(v >> 24);
        buffer[pos + 1] = static_cast<char>(v >> 16);
        buffer[pos + 2] = static_cast<char>(v >> 8);
        buffer[pos + 3] = static_cast<char>(v);
    };
    for (;;) {
        if (file.size() - at < 4) return out;
        const auto n = be32(file, at);
        if (n == kClosingMark) break;
        if (last_seen || n > chunk_size)
            return std::unexpected(OpenError{OpenError::Kind::Damaged, OpenError::Cause::Chunk, i});
        if (file.size() - at - 4 < std::uint64_t{n} + 16) return out;
        const auto sealed = file.substr(at + 4, n + 16);
        set_index(nonce, 8, i);
        set_index(aad, 32, i);
        aad[36] = '\0';
        auto plain = base::aes_128_ccm_open(file_key->view(), nonce, aad, sealed);
        if (!plain) {
            aad[36] = '\x01';
            plain = base::aes_128_ccm_open(file_key->view(), nonce, aad, sealed);
            if (!plain) return std::unexpected(OpenError{OpenError::Kind::Damaged, OpenError::Cause::Chunk, i});
            last_seen = true;
        }
        out.audio.append(*plain);
        base::cleanse(*plain);
        if (i > kLastChunkIndex)
            return std::unexpected(OpenError{OpenError::Kind::Damaged, OpenError::Cause::Chunk, i});
        total += n;
        ++i;
        at += 4 + n + 16;
    }
    // The closing record.
    if (file.size() - at - 4 < 28) return out;
    const auto record = file.substr(at + 4, 28);
    set_index(nonce, 8, kClosingMark);
    std::string closing_aad = digest_bytes;
    put32(closing_aad, kClosingMark);
    closing_aad.append(record.substr(0, 12));
    const auto tag = base::aes_128_ccm_open(file_key->view(), nonce, closing_aad, record.substr(12, 16));
    const bool extra = file.size() > at + 4 + 28;
    if (tag && tag->empty() && be32(record, 0) == i && be64(record, 4) == total && !extra) {
        out.complete = true;
        return out;
    }
    return std::unexpected(OpenError{OpenError::Kind::Damaged, OpenError::Cause::Closing});
}

}  // namespace velto::core::recorder
