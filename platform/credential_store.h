#pragma once
// The system's credential store: small secret items addressed by a target name, kept for the
// current user of this computer. On Windows it is Credential Manager; on Linux, one sealed file
// per target in a folder only the user may enter. Calls block on small disk or system work and
// take no lock of the caller's; the store itself serialises nothing, so callers that need an
// order between writes keep their own lock around them. No form ever logs an item's bytes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's bytes, or none: no such item, access refused, or any other failure.
    virtual std::optional<std::string> read(std::string_view target) = 0;
    // Creates or replaces the item; the error is the system's description with its code.
    virtual std::expected<void, std::string> write(std::string_view target, std::string_view bytes) = 0;
    // Deletes the item; an item that does not exist counts as deleted.
    virtual std::expected<void, std::string> remove(std::string_view target) = 0;
};

}  // namespace velto::platform
