#pragma once
// Sealing personal data at rest. A sealer turns plain bytes into a sealed form that opens again
// only for the same user of this computer and only under the same label; the label is associated
// data (a store's fixed text, a zero byte and, as a rule, the owner's id), never a key. Stores hold
// the sealer by reference and share it between threads: both operations are pure functions of
// their inputs, take no lock of the caller's and block only for their own work.
#include <expected>
#include <string>
#include <string_view>

namespace velto::platform {

class Sealer {
public:
    virtual ~Sealer() = default;
    // The sealed form of `plain` under `label`, or an error text.
    virtual std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const = 0;
    // The plain bytes of `sealed` under `label`, or an error text: bytes sealed by another user,
    // under another label, or changed in any way do not open.
    virtual std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const = 0;
    // The bytes every sealed form of this sealer starts with, whatever it seals (its format's
    // fixed start), so that other bytes can be told from a sealed form without opening them;
    // empty when its forms have no such start.
    virtual std::string_view sealed_start() const { return {}; }
};

inline constexpr std::string_view kNoOwnerKeyText = "no owner is known, so there is no key";

// The sealer for data whose owner is unknown: both operations fail at once with kNoOwnerKeyText.
class KeylessSealer final : public Sealer {
public:
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override;
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override;
};

const KeylessSealer& keyless_sealer();

// The sealer of the current user of this computer, one for the whole process.
const Sealer& user_sealer();

}  // namespace velto::platform
