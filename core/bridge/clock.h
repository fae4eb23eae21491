#pragma once
// The wall-clock time the bridge stamps stored copies and bookkeeping records with.
#include <cstdint>

namespace velto::core::bridge {

// Milliseconds since 1970-01-01 00:00 UTC; 0 for a clock set before then.
std::uint64_t now_ms();

}  // namespace velto::core::bridge
