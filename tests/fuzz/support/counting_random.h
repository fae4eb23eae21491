#pragma once
// Random bytes that are the same in every run (a counter), so that a fuzz target's keys, and the
// seeds made for them, are the same from one run to the next.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/random.h"

namespace velto::fuzz {

class CountingRandom final : public platform::RandomSource {
public:
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        for (auto& b : out) b = static_cast<std::byte>(next_++ * 167 + 13);
        return {};
    }

private:
    std::uint8_t next_ = 1;
};

}  // namespace velto::fuzz
