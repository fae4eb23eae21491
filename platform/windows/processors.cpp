#include "platform/processors.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace velto::platform {

unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return std::thread::hardware_concurrency();
}

}  // namespace velto::platform
