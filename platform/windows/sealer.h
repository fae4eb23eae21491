#pragma once
// The Windows sealer: the data protection of the signed-in Windows account, so sealed bytes open
// only for the same user on the same machine. The label is passed as the optional entropy, also
// when it is empty, so bytes sealed under one label never open under another. Sealing and opening
// keep no state and take no lock: each call is one system call and blocks only for it.
#include <windows.h>
#include <dpapi.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/sealer.h"

namespace velto::platform {

// The two system calls, replaceable so that a test can see exactly what they are given.
struct DataProtectionCalls {
    decltype(&CryptProtectData) protect = &CryptProtectData;
    decltype(&CryptUnprotectData) unprotect = &CryptUnprotectData;
};

class DpapiSealer final : public Sealer {
public:
    DpapiSealer() = default;
    explicit DpapiSealer(DataProtectionCalls calls) : calls_(calls) {}
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override;
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override;
    // A data-protection blob's version and its provider's identifier, which every blob starts with
    // whatever key sealed it: learnt from the system once sealing works.
    std::string_view sealed_start() const override;

private:
    static constexpr std::size_t kStartSize = 20;
    DataProtectionCalls calls_;
    mutable std::mutex start_mu_;
    mutable std::optional<std::string> start_;  // never changed once set
};

// "<system message> (0x8007XXXX)" for the last error of a data-protection call: a positive Win32
// code becomes its HRESULT, zero or a negative value is taken as it is; without a system message
// the text is the HRESULT alone.
std::string protection_error_text(DWORD last_error);

}  // namespace velto::platform
