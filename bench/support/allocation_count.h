#pragma once
// Counts every allocation a benchmark program makes, through operator new and through ICU's own
// allocator, so a benchmark can report allocations per call.
#include <cstdint>

namespace velto::bench {

// Allocations made so far by the whole program.
std::uint64_t allocations();
// False when ICU's allocator could not be hooked (ICU was in use before the program started
// counting), in which case ICU's allocations are missing from the count.
bool icu_allocations_counted();

}  // namespace velto::bench
