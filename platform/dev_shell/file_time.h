#pragma once
// Windows file times (100 ns steps since 1601), as the simulated microphone users carry their start.
#include <chrono>
#include <cstdint>

namespace velto::platform::dev_shell {

inline constexpr std::uint64_t kFileTimeFrom1601To1970 = 11'644'473'600ull;  // seconds

// An instant as a file time, to the microsecond.
inline std::uint64_t file_time_of(std::chrono::system_clock::time_point t) {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return (kFileTimeFrom1601To1970 * 1'000'000ull + static_cast<std::uint64_t>(since_1970)) * 10ull;
}

// A file time as an instant, to the second.
inline std::chrono::system_clock::time_point time_of_file_time(std::uint64_t file_time) {
    const auto seconds =
        static_cast<std::int64_t>(file_time / 10'000'000ull) - static_cast<std::int64_t>(kFileTimeFrom1601To1970);
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace velto::platform::dev_shell
