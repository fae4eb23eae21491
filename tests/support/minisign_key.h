#pragma once
// A throwaway minisign key made for one test with the minisign tool: its public key text, and
// signatures of any bytes in the prehashed or the legacy form.
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace velto::test {

class MinisignKey {
public:
    MinisignKey();
    // The whole public key file (comment line and base64 line).
    const std::string& public_key() const { return public_key_; }
    // The text of a ".minisig" file for the bytes.
    std::string sign(std::string_view bytes, bool legacy = false) const;

private:
    TempDir dir_{"velto-minisign"};
    std::string public_key_;
};

}  // namespace velto::test
