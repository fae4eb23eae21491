#pragma once
// The simulated PC's desktop session, sleep and disk, which the dev shell changes: whether the
// session is disconnected (another user switched to), how long the PC slept beyond what the
// process's clocks saw, and the free space its disk reports. Linux's session, sleep-counter and
// disk-space readings answer from them. Process-wide atomics; no waits.
#include <atomic>
#include <cstdint>

namespace velto::platform::sim {

std::atomic<bool>& session_disconnected();
// Milliseconds added to the counter that runs on while the PC sleeps.
std::atomic<std::uint64_t>& slept_ms();
// The free bytes the disk reports; negative: the real disk's answer.
std::atomic<std::int64_t>& free_bytes_override();

}  // namespace velto::platform::sim
