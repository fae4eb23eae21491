#pragma once
// Waiting for a condition in a test, on any system.
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/program_under_test.h"

namespace velto::test {

// A wait's limit for the program under test (longer for a slower one: time_scale()).
inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(limit.count() * time_scale()));
}

// Polls `test` every 20 ms until it holds or the (scaled) limit passes.
inline bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velto::test
