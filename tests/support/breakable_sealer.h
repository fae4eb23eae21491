#pragma once
// A sealer for tests of sealed files: it seals by putting the label in front (so a record opens only
// under its label), and fails every seal while broken.
#include <atomic>
#include <expected>
#include <string>
#include <string_view>

#include "platform/sealer.h"

namespace velto::test {

class BreakableSealer final : public platform::Sealer {
public:
    std::atomic<bool> broken{false};
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override {
        if (broken) return std::unexpected("the sealer is broken");
        return std::string(label) + std::string(plain);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override {
        if (!sealed.starts_with(label)) return std::unexpected("wrong label");
        return std::string(sealed.substr(label.size()));
    }
};

}  // namespace velto::test
