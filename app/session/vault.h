#pragma once
// The signed-in session kept across restarts: one item of the system's credential store holds
// the session token and the person as a small JSON document. The vault keeps no state; every
// operation goes to the store and blocks on it. The session state is its only user and calls it
// under the session lock, which keeps two writes apart. No operation logs the token.
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/user.h"
#include "platform/credential_store.h"

namespace velto::app::session {

using core::auth::User;

// The session: the bearer token of every call made for the person, and the person.
struct Stored {
    std::string token;
    User user;
    bool operator==(const Stored&) const = default;
};

// The one item of the session: user name "session", service name the application identifier; its
// target name is "session.com.velto.windows".
inline constexpr platform::CredentialItem kSessionItem{"session", "com.velto.windows"};

// {"token":…,"user":{"id":…,"email":…|null,"name":…|null}}, compact.
std::string stored_json(const Stored& session);
// The written form, with keys in any order, unknown keys skipped, a repeated key refused, and
// the records also as arrays of their values in field order. None for anything else.
std::optional<Stored> parse_stored(std::string_view bytes);

class Vault {
public:
    explicit Vault(platform::CredentialStore& store) : store_(&store) {}

    // The item's bytes; every failure gives none and is not logged.
    std::optional<std::string> read_item() const;
    // True when written; a refusal is logged as "credential store: …". The bytes handed to the
    // store are wiped afterwards.
    bool write_item(std::string bytes) const;
    // True when deleted or absent; a refusal is logged.
    bool delete_item() const;

    // The stored session, or none when there is no item or it holds no session document.
    std::optional<Stored> load() const;
    // Writes the session, or deletes the item when given none.
    bool save(const std::optional<Stored>& session) const;

private:
    platform::CredentialStore* store_;
};

}  // namespace velto::app::session
