#pragma once
// What the crash reporter needs from the system: the calling thread's stack, and a last-chance
// handler for a crash nothing in the program caught (on Windows an unhandled structured exception
// such as an access violation). The handler runs on the crashing thread, once, and the crash then
// goes on its way (the process ends as it would have); it must only write, never wait for others.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velto::platform {

// The return addresses of the calling thread's stack, innermost first, without this call's own
// frame and the `skip` frames above it; at most 64.
std::vector<std::uintptr_t> stack_here(int skip = 0);

struct Crash {
    std::string type;                    // "EXCEPTION_ACCESS_VIOLATION", or the code in hexadecimal when it has no name
    std::string value;                   // one sentence: what happened and where
    std::vector<std::uintptr_t> frames;  // the crashing thread's stack at the fault, innermost first
};

// Installs the process's handler for crashes nothing caught; `report` is called with the crash.
// A second call replaces the first. False where the system has no such handler (Linux: a crash
// there is a signal, and only panics are reported).
bool install_crash_capture(std::function<void(const Crash&)> report);

}  // namespace velto::platform
