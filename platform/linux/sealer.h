#pragma once
// The Linux sealer: AES-256-GCM under a random 32-byte key of this user, kept in a file of mode
// 0600 outside the data folder and made on first use. The label is the cipher's associated data.
// A sealed form is one version byte, a random 12-byte nonce, the cipher text and the 16-byte tag.
// A key file that exists but cannot be read, or does not hold exactly one key, is an error of
// every call; it is never replaced, because that would make everything sealed before unreadable.
// The key is loaded once, under a lock held only while loading; after that calls share it freely.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/sealer.h"

namespace velto::platform {

// $XDG_CONFIG_HOME/velto/sealer.key, else ~/.config/velto/sealer.key.
std::expected<std::filesystem::path, std::string> sealer_key_path(const Environment& env = system_environment());

class KeyFileSealer final : public Sealer {
public:
    explicit KeyFileSealer(std::filesystem::path key_file);
    // A sealer without a place for its key: every call fails with the reason.
    explicit KeyFileSealer(std::expected<std::filesystem::path, std::string> key_file);

    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override;
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override;
    // The format's version byte.
    std::string_view sealed_start() const override;

    using Key = std::array<std::uint8_t, 32>;

private:
    std::expected<Key, std::string> key() const;

    std::expected<std::filesystem::path, std::string> key_file_;
    mutable std::mutex mu_;
    mutable std::optional<Key> key_;
};

}  // namespace velto::platform
