#include "core/recorder/kaf1_writer.h"

#include <algorithm>
#include <span>

#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_keys/owner_key_constants.h"

namespace velto::core::recorder::kaf1_writer {
namespace {

namespace rk = recorder_keys;

void put_be(std::string& out, std::uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::string bytes_of(const base::X25519Key& k) {
    return std::string(reinterpret_cast<const char*>(k.data()), k.size());
}

std::expected<std::string, std::string> draw(platform::RandomSource& random, std::size_t n) {
    std::string out(n, '\0');
    auto filled = random.fill(std::as_writable_bytes(std::span(out.data(), out.size())));
    if (!filled) return std::unexpected(filled.error());
    return out;
}

}  // namespace

std::expected<std::string, std::string> seal(std::string_view audio, std::string_view owner_key_text,
                                             const Options& options, platform::RandomSource& random) {
    if (options.chunk_exponent < 13 || options.chunk_exponent > 16)
        return std::unexpected("the chunk size exponent is 13 to 16");
    const auto fingerprint = rk::owner_key::fingerprint_bytes(owner_key_text);
    auto secret = rk::owner_key::exchange_secret(owner_key_text);
    if (!fingerprint || !secret) return std::unexpected("not an owner key");
    base::X25519Key owner_secret{};
    std::copy(secret->bytes().begin(), secret->bytes().end(), owner_secret.begin());
    auto owner_public = base::x25519_public(owner_secret);
    base::cleanse(owner_secret);
    if (!owner_public) return std::unexpected(owner_public.error());

    auto file_id = draw(random, 16);
    auto prefix = draw(random, 8);
    auto eph = draw(random, 32);
    auto file_key = draw(random, 16);
    if (!file_id || !prefix || !eph || !file_key) return std::unexpected("no random bytes came");
    base::X25519Key eph_secret{};
    std::copy(eph->begin(), eph->end(), reinterpret_cast<char*>(eph_secret.data()));
    base::cleanse(*eph);
    const auto eph_public = base::x25519_public(eph_secret);
    auto shared = base::x25519_shared(eph_secret, *owner_public);
    base::cleanse(eph_secret);
    if (!eph_public || !shared) return std::unexpected("the key exchange failed");
    auto ikm = bytes_of(*shared);
    base::cleanse(*shared);
    auto wrap_key = base::hkdf_sha256(ikm, bytes_of(*eph_public) + bytes_of(*owner_public), rk::kKeyWrapLabel, 16);
    base::cleanse(ikm);
    if (!wrap_key) return std::unexpected(wrap_key.error());
    std::string wrap_aad = "KAF1" + *file_id + '\x02';
    const std::string_view wrap_nonce(reinterpret_cast<const char*>(rk::kKeyWrapNonce.data()),
                                      rk::kKeyWrapNonce.size());
    auto wrapped = base::aes_128_ccm_seal(*wrap_key, wrap_nonce, wrap_aad, *file_key);
    base::cleanse(*wrap_key);
    if (!wrapped) return std::unexpected(wrapped.error());

    std::string header = "KAF1";
    header += '\x02';
    header += '\x03';
    header += '\x00';
    header += '\x00';
    header += '\x8A';
    header.append(8, '\0');
    header += *file_id;
    header += *prefix;
    header.append(19, '\0');
    header += static_cast<char>(options.chunk_exponent);
    header += '\x01';
    header.append(3, '\0');
    header += '\x02';
    header.append(reinterpret_cast<const char*>(fingerprint->data()), fingerprint->size());
    header += bytes_of(*eph_public);
    header += *wrapped;
    const auto digest = base::sha256(header);
    const std::string digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());

    const std::size_t chunk = std::size_t{1} << options.chunk_exponent;
    std::string out = header;
    const std::size_t chunks = (audio.size() + chunk - 1) / chunk;
    out.reserve(header.size() + audio.size() + chunks * 20 + 32);
    for (std::size_t i = 0; i < chunks; ++i) {
        const auto piece = audio.substr(i * chunk, chunk);
        std::string nonce = *prefix;
        put_be(nonce, i, 4);
        std::string aad = digest_bytes;
        put_be(aad, i, 4);
        aad.push_back(i + 1 == chunks ? '\x01' : '\x00');
        auto sealed = base::aes_128_ccm_seal(*file_key, nonce, aad, piece);
        if (!sealed) {
            base::cleanse(*file_key);
            return std::unexpected(sealed.error());
        }
        put_be(out, piece.size(), 4);
        out += *sealed;
    }
    if (options.closing) {
        std::string record;
        put_be(record, chunks, 4);
        put_be(record, audio.size(), 8);
        std::string nonce = *prefix;
        put_be(nonce, 0xFFFFFFFFu, 4);
        std::string aad = digest_bytes;
        put_be(aad, 0xFFFFFFFFu, 4);
        aad += record;
        auto tag = base::aes_128_ccm_seal(*file_key, nonce, aad, "");
        if (!tag) {
            base::cleanse(*file_key);
            return std::unexpected(tag.error());
        }
        put_be(out, 0xFFFFFFFFu, 4);
        out += record;
        out += *tag;
    }
    base::cleanse(*file_key);
    return out;
}

}  // namespace velto::core::recorder::kaf1_writer
