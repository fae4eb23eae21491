#pragma once
// The sealer tests use: this system's own, under a key of the test's (a key file in the test's
// folder). On Linux that is the key-file sealer itself; on Windows the account's data protection,
// with a random scope kept in the key file put in front of every label, so that two key files give
// two sealers that cannot open each other's bytes, as two Linux keys do.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sealer.h"

namespace velto::test {

class TestSealer final : public platform::Sealer {
public:
    explicit TestSealer(std::filesystem::path key_file);
    ~TestSealer() override;
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override;
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override;
    std::string_view sealed_start() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::test
