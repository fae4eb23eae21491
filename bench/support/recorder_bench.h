#pragma once
// What the recorder benchmarks share: a random source that always gives the same bytes (so that
// sealed files are alike from run to run), wall time since an instant, and the bytes the allocator
// has out with their peak while some work runs.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "platform/random.h"

namespace velto::bench {

class FixedRandom final : public platform::RandomSource {
public:
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        for (auto& b : out) b = std::byte{0x11};
        return {};
    }
};

inline double ms_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

// The bytes the allocator has handed out and not had back (its arenas and its mapped blocks).
inline double in_use() {
    const auto m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// The most bytes in use above the start while `work` runs, sampled every 200 microseconds.
inline double peak_above_start(const std::function<void()>& work) {
    const double start = in_use();
    std::atomic<bool> done{false};
    double peak = start;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, in_use());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak, in_use()) - start;
}

}  // namespace velto::bench
