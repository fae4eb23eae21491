#pragma once
// A random source for tests: bytes 0xA0, 0xA1, ... (a counter that goes on across calls when
// asked to), or a refusal.
#include <cstddef>
#include <span>
#include <string>

#include "platform/random.h"

namespace velto::test {

class FixedRandom : public platform::RandomSource {
public:
    bool fail = false;
    bool advance = false;  // later calls give further bytes instead of the same ones
    int calls = 0;
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        ++calls;
        if (fail) return std::unexpected(std::string("no random source"));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(0xA0 + i + (advance ? next_ : 0));
        if (advance) next_ += out.size();
        return {};
    }

private:
    std::size_t next_ = 0;
};

}  // namespace velto::test
