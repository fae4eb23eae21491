#pragma once
// A thread with a stack of a chosen size, for work that needs more stack than the system gives a
// thread by default. The caller waits for it; no locks of its own.
#include <cstddef>
#include <functional>

namespace velto::platform {

// Runs `job` on a new thread whose stack holds `stack_bytes`, and waits for it to end. False (and
// `job` not run) when the system refuses the thread.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace velto::platform
