#include "core/update/signature.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/encoding.h"

namespace velto::core::update {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// Signature files are trimmed of spaces, tabs and line ends only.
constexpr std::string_view kBlanks = " \t\r\n";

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
    return out;
}

std::unexpected<UpdateError> refuse(std::string text) {
    return std::unexpected(UpdateError::signature(std::move(text)));
}

struct PublicKey {
    std::string key_id;
    std::string key;
};

std::optional<PublicKey> read_public_key(std::string_view text) {
    auto lines = lines_of(base::trim_ascii(text, kBlanks));
    std::string_view b64;
    if (lines.size() == 1) {
        b64 = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
        b64 = lines[1];
    } else {
        return std::nullopt;
    }
    auto raw = core::base::base64_decode(base::trim_ascii(b64, kBlanks));
    if (!raw || raw->size() != 2 + kKeyIdBytes + kPublicKeyBytes || raw->substr(0, 2) != "Ed") return std::nullopt;
    return PublicKey{raw->substr(2, kKeyIdBytes), raw->substr(2 + kKeyIdBytes)};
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

std::optional<std::string> blake2b512(std::string_view bytes) {
    std::array<unsigned char, 64> out{};
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_blake2b512(), nullptr) != 1 || len != out.size())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace

std::expected<void, UpdateError> verify_signature(std::string_view public_key, std::string_view signed_bytes,
                                                  std::string_view signature_text) {
    if (base::trim_ascii(public_key, kBlanks).empty()) return refuse("no public key in this build");
    const auto key = read_public_key(public_key);
    if (!key) return refuse("the public key cannot be read");

    const auto lines = lines_of(signature_text);
    std::vector<std::string_view> kept;
    for (auto l : lines) kept.push_back(l);
    while (!kept.empty() && base::trim_ascii(kept.back(), kBlanks).empty()) kept.pop_back();
    if (kept.size() != 4 || !kept[0].starts_with(kUntrusted) || !kept[2].starts_with(kTrusted))
        return refuse("the signature cannot be read");
    const auto sig = core::base::base64_decode(base::trim_ascii(kept[1], kBlanks));
    const auto global = core::base::base64_decode(base::trim_ascii(kept[3], kBlanks));
    if (!sig || sig->size() != 2 + kKeyIdBytes + kSignatureBytes || !global || global->size() != kSignatureBytes)
        return refuse("the signature cannot be read");

    const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return refuse("the signature uses an unknown algorithm");
    if (std::string_view(*sig).substr(2, kKeyIdBytes) != key->key_id)
        return refuse("the signature was made with another key");
    const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdBytes);

    bool good;
    if (algorithm == "ED") {
        const auto digest = blake2b512(signed_bytes);
        if (!digest) return refuse("the signed bytes could not be hashed");
        good = ed25519_verify(key->key, signature, *digest);
    } else {
        good = ed25519_verify(key->key, signature, signed_bytes);
    }
    if (!good) return refuse("the signature does not match the signed bytes");

    // The trusted comment is signed together with the signature itself.
    std::string global_message(signature);
    global_message.append(kept[2].substr(kTrusted.size()));
    if (!ed25519_verify(key->key, *global, global_message))
        return refuse("the trusted comment's signature does not match");
    return {};
}

}  // namespace velto::core::update
