#pragma once
// A throwaway minisign key made for one test with the minisign tool: its public key text, and
// signatures of any bytes in the prehashed or the legacy form. The application is handed both as
// the base64 text of the minisign file; the files themselves are there for tests that change them.
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace velto::test {

class MinisignKey {
public:
    MinisignKey();
    // Base64 of the whole public key file, as the application's configuration holds it.
    const std::string& public_key() const { return public_key_; }
    // The public key file itself (comment line and base64 line).
    const std::string& public_key_file() const { return public_key_file_; }
    // Base64 of the ".minisig" file for the bytes, as the feed serves it, with its trusted comment.
    std::string sign(std::string_view bytes, bool legacy = false,
                     std::string_view trusted_comment = kTrustedComment) const;
    // The ".minisig" file itself.
    std::string sign_file(std::string_view bytes, bool legacy = false,
                          std::string_view trusted_comment = kTrustedComment) const;
    static constexpr std::string_view kTrustedComment = "signed for a test";

private:
    TempDir dir_{"velto-minisign"};
    std::string public_key_file_;
    std::string public_key_;
};

}  // namespace velto::test
