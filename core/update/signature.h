#pragma once
// Checking the minisign signatures of downloaded updates. The public key is the text of a minisign
// public key (its base64 line, with or without the comment line above it); the signature is the
// whole text of a ".minisig" file. Both the prehashed form (BLAKE2b-512, the default of current
// minisign) and the older plain Ed25519 form are accepted; the trusted comment's own signature
// must hold too. A key that is empty or cannot be read refuses everything.
#include <expected>
#include <string_view>

#include "core/update/update_error.h"

namespace velto::core::update {

// Success, or UpdateError::Signature with the reason.
std::expected<void, UpdateError> verify_signature(std::string_view public_key, std::string_view signed_bytes,
                                                  std::string_view signature_text);

}  // namespace velto::core::update
