#include "platform/crash_capture.h"

#include <execinfo.h>

namespace velto::platform {

std::vector<std::uintptr_t> stack_here(int skip) {
    void* frames[65];
    const int n = backtrace(frames, 65);
    std::vector<std::uintptr_t> out;
    for (int i = 1 + skip; i < n && out.size() < 64; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return out;
}

bool install_crash_capture(std::function<void(const Crash&)>) { return false; }

}  // namespace velto::platform
