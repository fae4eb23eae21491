#pragma once
// Names for the items a test leaves in shared places (Credential Manager, the registry) while it
// runs. Wine hands process ids out again from run to run, so they cannot tell two runs apart: the
// name carries the clock and a random number instead.
#include <chrono>
#include <random>
#include <string>
#include <string_view>

namespace velto::platform::test {

inline std::string run_name(std::string_view prefix) {
    static const std::string suffix = std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) +
                                      "-" + std::to_string(std::random_device{}());
    return std::string(prefix) + suffix;
}

}  // namespace velto::platform::test
