#pragma once
// The Linux recorder key store: one file per item in a folder of mode 0700, named after the
// item's target ("<item>.<service>", escaped as the credential store escapes targets) and sealed
// with the user's sealer under a label that names the target, so a file copied to another item's
// name, or read by another user, does not open. Never a plain key file.
//
// A write goes to a temporary file of mode 0600 in the same folder, is flushed, and is moved to
// the item's name only when no file has that name (rename without replacing), so an item that
// appeared meanwhile keeps its value and a crash leaves the item whole or absent. A file that
// exists but does not open is a failure, never "absent". The listing reads the folder: a missing
// folder is an empty store, one that cannot be read a failure.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/owner_key_store.h"
#include "platform/sealer.h"

namespace velto::platform {

// $XDG_CONFIG_HOME/velto/recorder-keys, else ~/.config/velto/recorder-keys.
std::expected<std::filesystem::path, std::string> owner_key_folder(const Environment& env = system_environment());

// The sealer's label of an item file: a fixed text, a zero byte, the target name.
std::string owner_key_label(std::string_view target);

class SealedFileKeyStore final : public KeyStore {
public:
    // Without a folder every call fails.
    SealedFileKeyStore(std::expected<std::filesystem::path, std::string> folder, const Sealer& sealer,
                       std::string service = std::string(kOwnerKeyService));

    KeyRead get(std::string_view item) override;
    std::optional<std::vector<std::string>> list() override;
    bool put(std::string_view item, std::string_view value) override;

private:
    std::expected<std::filesystem::path, std::string> folder_;
    const Sealer* sealer_;
    std::string service_;
};

}  // namespace velto::platform
