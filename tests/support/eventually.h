#pragma once
// Waiting for a condition in a test, on any system.
#include <chrono>
#include <functional>
#include <thread>

namespace velto::test {

// Polls `test` every 20 ms until it holds or the limit passes.
inline bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velto::test
