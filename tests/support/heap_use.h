#pragma once
// The heap a piece of code holds, for the tests that bound what a hostile input costs: the most it
// held at once while it ran and what it still held after it, beyond what was held before, counted
// over every thread's allocations through AddressSanitizer's allocator hooks. In a build without
// them the code runs all the same and no figure comes (the tests then leave the cost unchecked).
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace velto::test {

struct HeapUse {
    std::size_t peak = 0;
    std::size_t kept = 0;
};
// The figures are also the test's properties "<what>_peak_bytes" and "<what>_kept_bytes" (in the
// test program's XML or JSON report), so that a run can tell what a reader cost.
std::optional<HeapUse> heap_use_of(const std::function<void()>& run, std::string_view what = "heap");

}  // namespace velto::test
