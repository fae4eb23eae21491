#include "core/base/encoding.h"

#include "platform/file.h"

#include <openssl/evp.h>
#include <stdexcept>
#include <vector>

namespace velto::core::base {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 could not be started.");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
    return out;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

std::expected<Sha256Digest, std::string> sha256_file(const std::filesystem::path& path) {
    // A regular file only, never through a final link, read in pieces (an hour's audio is large).
    auto file = platform::File::open(path, platform::OpenMode::Read);
    if (!file) return std::unexpected("The file " + path.string() + " could not be opened: " + file.error().message());
    Sha256 h;
    std::vector<char> buf(1 << 16);
    for (;;) {
        auto n = file->read(buf);
        if (!n) return std::unexpected("The file " + path.string() + " could not be read: " + n.error().message());
        if (*n == 0) break;
        h.update(std::string_view(buf.data(), *n));
    }
    return h.finish();
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::expected<std::string, std::string> hex_decode(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2) return std::unexpected(std::string("Hex text has an odd length."));
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected(std::string("Hex text has a character that is not a hex digit."));
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    if (alphabet == Base64Alphabet::Url)
        for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    if (padding == Base64Padding::Without)
        while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
    std::string norm(text);
    for (char& c : norm) {
        if (alphabet == Base64Alphabet::Url) {
            if (c == '+' || c == '/')
                return std::unexpected(std::string("Base64 text has a character outside its alphabet."));
            c = c == '-' ? '+' : c == '_' ? '/' : c;
        } else if (c == '-' || c == '_') {
            return std::unexpected(std::string("Base64 text has a character outside its alphabet."));
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return std::unexpected(std::string("Base64 text has a character outside its alphabet."));
    }
    std::size_t pad = 0;
    while (pad < norm.size() && norm[norm.size() - 1 - pad] == '=') ++pad;
    if (pad > 2 || norm.find('=') < norm.size() - pad)
        return std::unexpected(std::string("Base64 text is padded wrongly."));
    norm.resize(norm.size() - pad);
    if (norm.size() % 4 == 1) return std::unexpected(std::string("Base64 text has a wrong length."));
    const std::size_t data_len = norm.size() * 3 / 4;
    while (norm.size() % 4) norm += '=';
    std::string out(norm.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(norm.data()), static_cast<int>(norm.size()));
    if (n < 0) return std::unexpected(std::string("Base64 text could not be decoded."));
    out.resize(data_len);
    return out;
}

std::expected<std::string, std::string> base64_decode_canonical(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(std::string("Base64 text is not padded."));
    auto bytes = base64_decode(text);
    if (!bytes) return bytes;
    // Encoding back gives the one canonical text; anything else had stray trailing bits.
    if (base64_encode(*bytes) != text) return std::unexpected(std::string("Base64 text has non-zero trailing bits."));
    return bytes;
}

}  // namespace velto::core::base
