#pragma once
// The Windows recorder key store: generic credentials of Credential Manager for the signed-in
// user, persisted for the local machine. Target "<item>.<service>", user name the item, value
// the text's UTF-16LE code units without a terminator. Reads go through CredReadW, the listing
// through CredEnumerateW (every credential of the user, filtered here), writes through CredWriteW
// after a read that says absent. Every value read and every blob written is wiped.
#include <string>

#include "platform/owner_key_store.h"

namespace velto::platform {

class CredentialKeyStore final : public KeyStore {
public:
    explicit CredentialKeyStore(std::string service = std::string(kOwnerKeyService));

    KeyRead get(std::string_view item) override;
    std::optional<std::vector<std::string>> list() override;
    bool put(std::string_view item, std::string_view value) override;

private:
    std::string service_;
};

}  // namespace velto::platform
