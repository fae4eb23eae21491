#pragma once
// Random bytes from the operating system. Fallible on purpose: callers decide what a failure means.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace velto::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::expected<void, std::string> fill(std::span<std::byte> out) = 0;
};

// getrandom(2).
class SystemRandom final : public RandomSource {
public:
    std::expected<void, std::string> fill(std::span<std::byte> out) override;
};

RandomSource& system_random();

}  // namespace velto::platform
