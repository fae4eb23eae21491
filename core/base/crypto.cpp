/*
 * Wraps OpenSSL for key agreement, key derivation, message authentication and sealing. Most
 * functions check sizes first, then run the OpenSSL calls as one chain of conditions that stops at
 * the first failure, wipe the partial output and return an error text. A sealed text is the
 * encrypted body followed by its tag, and the open functions split it the same way, so both sides
 * must agree on the tag size, the nonce and the additional data. Poly1305 differs: it keeps a
 * context between calls and reports a failed start by throwing.
 */
#include "core/base/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace velto::core::base {
namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path, the early error
// returns included.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// A buffer pointer that is never null, also for empty input: OpenSSL's AEAD paths treat a null
// input as "set the length" or "finish" instead of "no bytes".
const unsigned char* never_null(std::string_view s) {
    static const unsigned char none = 0;
    return s.empty() ? &none : bytes_of(s);
}

std::unexpected<std::string> failed(std::string_view what) { return std::unexpected(std::string(what)); }

// Half of INT_MAX leaves room to add a tag and still pass the length to OpenSSL, which takes it as
// an int.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX / 2); }

}  // namespace

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again.
void cleanse(void* bytes, std::size_t size) {
    if (bytes && size) OPENSSL_cleanse(bytes, size);
}

void cleanse(std::string& text) {
    // Wipes the capacity, not just the size: a text cut from 40 characters to 5 can still hold the
    // old ones behind its end.
    cleanse(text.data(), text.capacity());
    text.clear();
}

// Texts of different length are told apart at once, so the length is not hidden. For equal lengths
// the time does not depend on where the first difference is, which a plain comparison would
// reveal.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<X25519Key, std::string> x25519_public(const X25519Key& secret) {
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
    if (!key) return failed("the X25519 secret could not be loaded");
    X25519Key out{};
    std::size_t size = out.size();
    // OpenSSL reads the size as the room available and writes back the bytes produced, so it is
    // checked again afterwards.
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != out.size())
        return failed("the X25519 public key could not be made");
    return out;
}

std::expected<X25519Key, std::string> x25519_shared(const X25519Key& secret, const X25519Key& peer_public) {
    Pkey ours(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
    Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
    if (!ours || !theirs) return failed("an X25519 key could not be loaded");
    PkeyCtx ctx(EVP_PKEY_CTX_new(ours.get(), nullptr));
    X25519Key out{};
    std::size_t size = out.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != out.size()) {
        cleanse(out);
        return failed("the X25519 shared secret could not be made");
    }
    static const X25519Key zero{};
    // Some peer keys, the points of small order, give all zeros whatever our secret is. Such a
    // result would be known to everyone, so it is refused instead of being used as a key.
    if (CRYPTO_memcmp(out.data(), zero.data(), out.size()) == 0)
        return failed("the peer's X25519 key gives no shared secret");
    return out;
}

std::expected<std::string, std::string> hkdf_sha256(std::string_view input_key, std::string_view salt,
                                                    std::string_view info, std::size_t size) {
    // HKDF numbers its 32-byte output blocks with one byte starting at 1, so 255 blocks, or 8160
    // bytes, is the most it can give.
    if (size == 0 || size > 255 * 32) return failed("HKDF-SHA256 cannot give that many bytes");
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) return failed("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return failed("HKDF could not be started");
    // A writable array because the parameter constructor takes a non-const pointer; the size 0
    // passed with it makes OpenSSL measure the text itself.
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. Salt and info are left out when empty,
    // so n tracks the next free slot. The parameters point at the caller's bytes, which must live
    // until the derivation is done.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(input_key.data()), input_key.size());
    // No salt is a salt of zeros (RFC 5869), which is what HKDF does without the parameter.
    if (!salt.empty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size());
    if (!info.empty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
    // OpenSSL reads the array up to this marker, so it must follow the last parameter used,
    // wherever that is.
    params[n] = OSSL_PARAM_construct_end();
    std::string out(size, '\0');
    if (EVP_KDF_derive(ctx.get(), bytes_of(out), out.size(), params) != 1) {
        cleanse(out);
        return failed("HKDF-SHA256 failed");
    }
    return out;
}

// Key and data may both be empty; never_null then supplies a valid address with length 0.
Sha256Digest hmac_sha256(std::string_view key, std::string_view data) {
    Sha256Digest out{};
    unsigned size = 0;
    HMAC(EVP_sha256(), never_null(key), static_cast<int>(key.size()), never_null(data), data.size(), out.data(), &size);
    return out;
}

// The same key must never seal two texts under the same nonce: with GCM that reveals how the texts
// differ and lets tags be forged. The nonce is not part of the result, so the caller must keep it
// for opening.
std::expected<std::string, std::string> aes_256_gcm_seal(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view plain) {
    if (key.size() != 32 || nonce.size() != kAeadNonceSize)
        return failed("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    if (!fits_int(plain.size()) || !fits_int(aad.size())) return failed("the text is too long to seal");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // A 5-byte text gives 21 bytes: the body in bytes 0 to 4 and the 16-byte tag from byte 5.
    std::string out(plain.size() + kAeadTagSize, '\0');
    int len = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce loaded,
    // because loading reads the nonce by that length. Additional data goes in with a null output,
    // which tells OpenSSL to authenticate it without encrypting, and must come before the text.
    // The tag exists only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        (!aad.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), bytes_of(out), &len, never_null(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagSize),
                            bytes_of(out) + plain.size()) != 1) {
        cleanse(out);
        return failed("AES-256-GCM sealing failed");
    }
    return out;
}

std::expected<std::string, std::string> aes_256_gcm_open(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view sealed) {
    if (key.size() != 32 || nonce.size() != kAeadNonceSize)
        return failed("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    // Exactly one tag's length is allowed: it is a sealed empty text, whose tag is still checked.
    if (sealed.size() < kAeadTagSize) return failed("the sealed text is shorter than its tag");
    if (!fits_int(sealed.size()) || !fits_int(aad.size())) return failed("the sealed text is too long");
    const std::string_view body = sealed.substr(0, sealed.size() - kAeadTagSize);
    // A copy, because OpenSSL takes the tag through a non-const pointer.
    std::string tag(sealed.substr(body.size()));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out(body.size(), '\0');
    int len = 0;
    // The tag is compared only in the final call, so until then the output holds unverified text.
    // That is why a failure wipes it and returns nothing of it. For an empty body the tag's buffer
    // serves as the output address, since a null one would mean additional data; no bytes are
    // written there.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        (!aad.empty() &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_DecryptUpdate(ctx.get(), out.empty() ? bytes_of(tag) : bytes_of(out), &len, never_null(body),
                          static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes_of(out) + len, &len) != 1) {
        cleanse(out);
        return failed("the sealed text does not open");
    }
    return out;
}

std::expected<std::string, std::string> aes_128_ccm_seal(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view plain,
                                                         std::size_t tag_size) {
    // These are the sizes CCM itself defines. A longer nonce leaves fewer bytes for the length
    // field, as the two share 15 bytes: a 13-byte nonce leaves 2.
    if (key.size() != 16 || nonce.size() < 7 || nonce.size() > 13 || tag_size < 4 || tag_size > 16 || tag_size % 2)
        return failed("AES-128-CCM needs a 16-byte key, a 7- to 13-byte nonce and an even tag of 4 to 16 bytes");
    if (!fits_int(plain.size()) || !fits_int(aad.size())) return failed("the text is too long to seal");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out(plain.size() + tag_size, '\0');
    int len = 0;
    // CCM puts the tag size and the text length into the first block it authenticates. So, unlike
    // with GCM, the tag size is set before the key, and the text length is announced by a call
    // with neither input nor output before the additional data. The text must then go in as a
    // single piece.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_size), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, nullptr, static_cast<int>(plain.size())) != 1 ||
        (!aad.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), bytes_of(out), &len, never_null(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_size),
                            bytes_of(out) + plain.size()) != 1) {
        cleanse(out);
        return failed("AES-128-CCM sealing failed");
    }
    return out;
}

std::expected<std::string, std::string> aes_128_ccm_open(std::string_view key, std::string_view nonce,
                                                         std::string_view aad, std::string_view sealed,
                                                         std::size_t tag_size) {
    if (key.size() != 16 || nonce.size() < 7 || nonce.size() > 13 || tag_size < 4 || tag_size > 16 || tag_size % 2)
        return failed("AES-128-CCM needs a 16-byte key, a 7- to 13-byte nonce and an even tag of 4 to 16 bytes");
    if (sealed.size() < tag_size) return failed("the sealed text is shorter than its tag");
    if (!fits_int(sealed.size()) || !fits_int(aad.size())) return failed("the sealed text is too long");
    // Splits by the caller's tag size: with 8, a sealed text of 20 bytes has a 12-byte body.
    // Another size than the one used for sealing moves the split, and the text does not open.
    const std::string_view body = sealed.substr(0, sealed.size() - tag_size);
    std::string tag(sealed.substr(body.size()));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out(body.size(), '\0');
    // Gives the output a non-null address when the body is empty, so that the call still counts as
    // decrypting and checks the tag.
    unsigned char none = 0;
    int len = 0;
    // The expected tag must be set before decrypting, because CCM compares it within the update
    // that takes the body. That update fails on a wrong tag, so no final call follows as there is
    // with GCM.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_size), tag.data()) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, nullptr, static_cast<int>(body.size())) != 1 ||
        (!aad.empty() &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1) ||
        EVP_DecryptUpdate(ctx.get(), out.empty() ? &none : bytes_of(out), &len, never_null(body),
                          static_cast<int>(body.size())) != 1) {
        cleanse(out);
        return failed("the sealed text does not open");
    }
    return out;
}

// A Poly1305 key may authenticate only one message, so each message needs its own object with a
// fresh key.
Poly1305::Poly1305(std::span<const std::uint8_t, kPoly1305KeySize> key) : ctx_(nullptr) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_POLY1305, nullptr);
    auto* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);  // the context holds its own reference
    if (!ctx || EVP_MAC_init(ctx, key.data(), key.size(), nullptr) != 1) {
        // Freed by hand, because the destructor does not run for an object whose constructor
        // throws. Freeing null does nothing, so this also covers a context that was never made.
        EVP_MAC_CTX_free(ctx);
        throw std::runtime_error("Poly1305 could not be started.");
    }
    ctx_ = ctx;
}

Poly1305::~Poly1305() { EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(ctx_)); }

// Pieces add up: "ab" then "c" gives the same tag as "abc", and an empty piece changes nothing.
void Poly1305::update(std::string_view bytes) {
    EVP_MAC_update(static_cast<EVP_MAC_CTX*>(ctx_), never_null(bytes), bytes.size());
}

// Ends the message: call it once, after the last update, as the context is not started again for
// another one.
Poly1305Tag Poly1305::finish() {
    Poly1305Tag out{};
    std::size_t size = 0;
    EVP_MAC_final(static_cast<EVP_MAC_CTX*>(ctx_), out.data(), &size, out.size());
    return out;
}

}  // namespace velto::core::base
