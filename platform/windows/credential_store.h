#pragma once
// The Windows credential store: generic credentials of Credential Manager, kept for the signed-in
// Windows user on this machine (local-machine persistence), the item's bytes stored exactly as
// given. No state and no lock: each call is one system call and blocks only for it.
#include <windows.h>

#include "platform/credential_store.h"

namespace velto::platform {

class WindowsCredentialStore final : public CredentialStore {
public:
    std::optional<std::string> read(const CredentialItem& item) override;
    // CredWriteW with the user name, no comment, alias or attributes; the copy of the bytes handed
    // to the system is wiped afterwards whatever the outcome.
    std::expected<void, std::string> write(const CredentialItem& item, std::string_view bytes) override;
    std::expected<void, std::string> remove(const CredentialItem& item) override;
};

}  // namespace velto::platform
