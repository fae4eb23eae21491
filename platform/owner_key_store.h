#pragma once
// The recorder key store: owner keys of recorders and the marks about them, one item per name in
// the system's credential store under the service "com.velto.recorder-owner-key". Items are only
// ever added: `put` writes an item only when it is absent, and nothing is deleted, so a key once
// kept is never lost to a later write.
//
// On Windows each item is a generic credential of the signed-in user (local-machine persistence)
// whose target is "<item>.<service>", user name the item, value the text's UTF-16LE code units
// without a terminator. On Linux each item is a file sealed with the user's sealer in a private
// folder; there is never a plain key file. Neither form writes a log line: the key store of the
// core logs the store's failures (without details).
//
// Every call blocks on small system work and may be called from any thread; the forms hold no
// lock of their own. Values read are handed out as SecretText and every buffer that held a value
// is wiped.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_text.h"

namespace velto::platform {

inline constexpr std::string_view kOwnerKeyService = "com.velto.recorder-owner-key";
// A listing of a user without any credential: the Win32 error and its HRESULT form.
inline constexpr std::uint32_t kNoCredentialsError = 1168;
inline constexpr std::uint32_t kNoCredentialsHresult = 0x80070490;

struct KeyRead {
    enum class State { Present, Absent, Failed };
    State state = State::Failed;
    SecretText value;  // the item's text when present

    static KeyRead present(SecretText value) { return KeyRead{State::Present, std::move(value)}; }
    static KeyRead absent() { return KeyRead{State::Absent, {}}; }
    static KeyRead failed() { return KeyRead{State::Failed, {}}; }
};

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The item's text, absent when there is no such item, or failed (the store cannot be read, the
    // item does not open or is no text).
    virtual KeyRead get(std::string_view item) = 0;
    // The names of every item of the store, or none when the store cannot be listed. A store that
    // holds nothing lists as the empty list.
    virtual std::optional<std::vector<std::string>> list() = 0;
    // Writes the item only when a read says it is absent; true when it was written. An item that
    // exists keeps its value (the value read for the test is wiped); a failed read counts as not
    // written.
    virtual bool put(std::string_view item, std::string_view value) = 0;
};

// The item names among credential target names: each target strictly longer than "." and the
// service name that ends with them (ASCII letters compared without case) gives the text before;
// the others are passed over. Listing order is kept.
std::vector<std::string> item_names(const std::vector<std::string>& targets,
                                    std::string_view service = kOwnerKeyService);
// A listing's item names: the "no credentials at all" error (kNoCredentialsError or
// kNoCredentialsHresult) is the empty list; any other error is none.
std::optional<std::vector<std::string>> item_names_from_listing(
    const std::expected<std::vector<std::string>, std::uint32_t>& listing, std::string_view service = kOwnerKeyService);

// The key store of the current user of this computer, one for the whole process.
std::shared_ptr<KeyStore> system_owner_key_store();

}  // namespace velto::platform
