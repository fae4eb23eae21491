#pragma once
// The fixed inputs of the owner-key derivations. They are part of every recorder's sealed files
// and of every fingerprint the service holds: changing one makes every existing key derive other
// values, so they never change. The recorder-file opener and the simulated recorder read them here.
#include <array>
#include <cstdint>
#include <string_view>

namespace velto::core::recorder_keys {

// The HKDF salt of the exchange secret (32 bytes).
inline constexpr std::array<std::uint8_t, 32> kOwnerKeySalt = {
    0x11, 0xb2, 0x83, 0xad, 0x2d, 0xe5, 0x5c, 0x0c, 0x48, 0xed, 0x5e, 0xb3, 0xd8, 0x2d, 0xcd, 0xc3,
    0xdb, 0xdf, 0x39, 0x7c, 0xa1, 0x78, 0x43, 0x1b, 0xd8, 0xfa, 0xc3, 0x08, 0x58, 0x4f, 0x30, 0x75};
// The HKDF info of the exchange secret (23 ASCII characters).
inline constexpr std::string_view kOwnerKeyLabel = "velto-recorder-owner-v1";
// The prefix hashed before the key bytes for the refusal mark (21 ASCII characters).
inline constexpr std::string_view kRefusalMarkLabel = "velto-refusal-mark-v1";

// The recorder files' key wrap: the HKDF info of the wrap key (24 ASCII characters) and the
// nonce the file key is sealed under (12 bytes).
inline constexpr std::string_view kKeyWrapLabel = "velto-kaf1-filekey-wrap1";
inline constexpr std::array<std::uint8_t, 12> kKeyWrapNonce = {0x4b, 0x57, 0x52, 0x50, 0x9e, 0x21,
                                                               0x6d, 0xc4, 0x03, 0xb8, 0x5a, 0x17};

static_assert(kOwnerKeyLabel.size() == 23);
static_assert(kKeyWrapLabel.size() == 24);
static_assert(kRefusalMarkLabel.size() == 21);

}  // namespace velto::core::recorder_keys
