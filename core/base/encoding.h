#pragma once
// Digests and byte encodings on OpenSSL's libcrypto.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::core::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// Lower-case hex of the SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// Streams a file through SHA-256 without holding it in memory.
std::expected<Sha256Digest, std::string> sha256_file(const std::filesystem::path& path);

// Incremental SHA-256 for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    Sha256Digest finish();

private:
    void* ctx_;
};

std::string hex_lower(std::string_view bytes);
template <std::size_t N>
std::string hex_lower(const std::array<std::uint8_t, N>& bytes) {
    return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}
std::expected<std::string, std::string> hex_decode(std::string_view hex);

enum class Base64Alphabet { Standard, Url };
enum class Base64Padding { With, Without };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::With);
// Accepts text with or without padding; refuses characters outside the alphabet.
std::expected<std::string, std::string> base64_decode(std::string_view text,
                                                      Base64Alphabet alphabet = Base64Alphabet::Standard);
// The standard alphabet in its one canonical form: "=" padding present, unused trailing bits zero.
std::expected<std::string, std::string> base64_decode_canonical(std::string_view text);

}  // namespace velto::core::base
