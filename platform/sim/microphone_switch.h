#pragma once
// The simulated desktop's microphone privacy switch: whether the system lets this program use the
// microphone. On (allowed) at start; the dev shell flips it. Linux's privacy reading answers from
// it. One process-wide atomic; no waits.
#include <atomic>

namespace velto::platform::sim {

std::atomic<bool>& microphone_allowed();

}  // namespace velto::platform::sim
