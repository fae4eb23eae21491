#pragma once
// The system's credential store: small secret items kept for the current user of this computer,
// each addressed by its target name. On Windows it is Credential Manager; on Linux, one sealed
// file per target in a folder only the user may enter. Calls block on small disk or system work
// and take no lock of the caller's; the store itself serialises nothing, so callers that need an
// order between writes keep their own lock around them. No form ever logs an item's bytes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// An item: the user name it is kept for and the service it belongs to. Reading, writing and
// deleting all address it by its target name, the user name, ".", the service name.
struct CredentialItem {
    std::string_view user;
    std::string_view service;

    std::string target() const {
        std::string t;
        t.reserve(user.size() + 1 + service.size());
        t.append(user).append(".").append(service);
        return t;
    }
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's bytes, or none: no such item, access refused, or any other failure.
    virtual std::optional<std::string> read(const CredentialItem& item) = 0;
    // Creates or replaces the item; the error is the system's description with its code.
    virtual std::expected<void, std::string> write(const CredentialItem& item, std::string_view bytes) = 0;
    // Deletes the item; an item that does not exist counts as deleted.
    virtual std::expected<void, std::string> remove(const CredentialItem& item) = 0;
};

// The credential store of the current user of this computer, one for the whole process.
CredentialStore& system_credential_store();

}  // namespace velto::platform
