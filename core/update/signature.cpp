#include "core/update/signature.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/base/encoding.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/update/prehash.h"

namespace velto::core::update {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kPrehashed = "ED";
constexpr std::string_view kLegacy = "Ed";

// What the minisign tool itself says about a file it refuses.
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kLegacyRefused = "Unexpected signature algorithm";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kUnknownAlgorithm = "This signature algorithm is not supported by this implementation";

// Lines as the minisign tool reads them: split at line feeds, only the line ends (CR, LF) removed,
// so a line with blanks around its base64 does not decode.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::unexpected<UpdateError> refuse(std::string text) {
    return std::unexpected(UpdateError::signature(std::move(text)));
}

struct PublicKey {
    std::string key_id;
    std::string key;
};

struct Signature {
    std::string algorithm;
    std::string key_id;
    std::string signature;
    std::string trusted_comment;
    std::string global_signature;
};

std::optional<PublicKey> read_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    std::string_view b64;
    if (lines.size() == 1) {
        b64 = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
        b64 = lines[1];
    } else {
        return std::nullopt;
    }
    auto raw = base::base64_decode_canonical(b64);
    if (!raw || raw->size() != 2 + kKeyIdBytes + kPublicKeyBytes || raw->substr(0, 2) != kLegacy) return std::nullopt;
    return PublicKey{raw->substr(2, kKeyIdBytes), raw->substr(2 + kKeyIdBytes)};
}

std::expected<Signature, std::string_view> read_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected(kInvalidEncoding);
    const auto sig = base::base64_decode_canonical(lines[1]);
    const auto global = base::base64_decode_canonical(lines[3]);
    if (!sig || sig->size() != 2 + kKeyIdBytes + kSignatureBytes || !global || global->size() != kSignatureBytes)
        return std::unexpected(kInvalidEncoding);
    Signature out{sig->substr(0, 2), sig->substr(2, kKeyIdBytes), sig->substr(2 + kKeyIdBytes),
                  std::string(lines[2].substr(kTrusted.size())), *global};
    if (out.algorithm != kPrehashed && out.algorithm != kLegacy) return std::unexpected(kUnknownAlgorithm);
    return out;
}

bool ed25519_verify(const std::string& key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    key.size()),
        EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The reason the bytes whose prehash `digest_of` makes do not hold with the signature, or nothing
// when they do. Legacy signatures (over the raw bytes) are never allowed.
template <class DigestOf>
std::optional<std::string_view> mismatch(const PublicKey& key, const Signature& sig, const DigestOf& digest_of) {
    if (sig.key_id != key.key_id) return kOtherKey;
    if (sig.algorithm != kPrehashed) return kLegacyRefused;
    const std::optional<std::string> made = digest_of();
    if (!made || !ed25519_verify(key.key, sig.signature, *made)) return kVerificationFailed;
    // The trusted comment is signed together with the signature itself.
    if (!ed25519_verify(key.key, sig.global_signature, sig.signature + sig.trusted_comment)) return kVerificationFailed;
    return std::nullopt;
}

// verify_signed with the digest made only once the key and the signature were read.
template <class DigestOf>
std::expected<std::string, UpdateError> verify_digest(std::string_view public_key, const DigestOf& digest_of,
                                                      std::string_view signature_text, std::string_view what) {
    if (base::trim_white(public_key).empty()) return refuse("no public key in this build");
    const auto key_text = decode_base64_text(public_key);
    if (!key_text) return refuse(key_text.error());
    const auto key = read_public_key(*key_text);
    if (!key) return refuse(fmt::format("public key: {}", kInvalidEncoding));

    if (signature_text.size() > kSignatureLimit)
        return refuse(fmt::format("signature: longer than {} bytes", kSignatureLimit));
    const auto signature_file = decode_base64_text(signature_text);
    if (!signature_file) return refuse(signature_file.error());
    const auto signature = read_signature(*signature_file);
    if (!signature) return refuse(fmt::format("signature: {}", signature.error()));

    if (const auto reason = mismatch(*key, *signature, digest_of))
        return refuse(fmt::format("{} does not match its signature: {}", what, *reason));
    return signature->trusted_comment;
}

}  // namespace

std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
    auto bytes = base::base64_decode_canonical(base::trim_white(text));
    if (!bytes) return std::unexpected("not base64: " + bytes.error());
    if (!base::is_valid_utf8(*bytes)) return std::unexpected(std::string("not text"));
    return bytes;
}

std::expected<void, UpdateError> verify_signature(std::string_view public_key, std::string_view signed_bytes,
                                                  std::string_view signature_text) {
    auto checked = verify_signed(public_key, signed_bytes, signature_text, "index.json");
    if (!checked) return std::unexpected(checked.error());
    return {};
}

std::expected<std::string, UpdateError> verify_signed(std::string_view public_key, std::string_view signed_bytes,
                                                      std::string_view signature_text, std::string_view what) {
    return verify_digest(
        public_key, [&] { return prehash(signed_bytes); }, signature_text, what);
}

std::expected<std::string, UpdateError> verify_prehashed(std::string_view public_key,
                                                         const std::optional<std::string>& digest,
                                                         std::string_view signature_text, std::string_view what) {
    return verify_digest(
        public_key, [&] { return digest; }, signature_text, what);
}

}  // namespace velto::core::update
