#pragma once
// Checking the minisign signatures of signed update descriptions. The public key and the signature
// are each given as the base64 text of the minisign file (white space around it is ignored): a
// public key file (comment line and key line, or the key line alone) and a ".minisig" file. Only the
// prehashed form (Ed25519 over the BLAKE2b-512 digest) is accepted, and the trusted comment's own
// signature must hold too. A key that is empty refuses everything. Pure: no files, no state, no locks.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/update_error.h"

namespace velto::core::update {

// The longest signature text accepted, downloaded or read from disk.
inline constexpr std::size_t kSignatureLimit = 4'096;

// Success, or UpdateError::Signature with the reason.
std::expected<void, UpdateError> verify_signature(std::string_view public_key, std::string_view signed_bytes,
                                                  std::string_view signature_text);

// The same for any signed bytes, named `what` in the failure; on success the signature's trusted
// comment (signed together with the signature).
std::expected<std::string, UpdateError> verify_signed(std::string_view public_key, std::string_view signed_bytes,
                                                      std::string_view signature_text, std::string_view what);

// The same for bytes known by their prehash (`digest`, core/update/prehash.h; none when it could not
// be made).
std::expected<std::string, UpdateError> verify_prehashed(std::string_view public_key,
                                                         const std::optional<std::string>& digest,
                                                         std::string_view signature_text, std::string_view what);

// Trims white space at both ends and decodes the rest as canonical base64 that must be UTF-8 text;
// fails with "not base64: {reason}" or "not text".
std::expected<std::string, std::string> decode_base64_text(std::string_view text);

}  // namespace velto::core::update
