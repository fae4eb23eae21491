/*
 * Measures the heap by keeping a running balance in process-wide atomics that the allocator hooks
 * update on whichever thread allocates or frees. heap_use_of() zeroes the balance and its high
 * mark, opens the gate the hooks look at, runs the code and closes the gate again. Without
 * AddressSanitizer it only runs the code and returns nothing.
 */
#include "tests/support/heap_use.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace velto::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> heap_counting{false};
std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_top{0};

void heap_on_malloc(const volatile void*, std::size_t size) {
    if (!heap_counting.load(std::memory_order_relaxed)) return;
    // fetch_add gives the value before the addition, so the size is added again: 100 held and 50
    // allocated makes now 150.
    const std::int64_t now = heap_now.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t top = heap_top.load();
    // A failed exchange reloads top, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (now > top && !heap_top.compare_exchange_weak(top, now)) {}
}

void heap_on_free(const volatile void* p) {
    if (!heap_counting.load(std::memory_order_relaxed) || !p) return;
    // Blocks allocated before the count began are subtracted as well, so the balance can fall
    // below zero; the signed type allows that and the result is clamped to 0.
    heap_now.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif

}  // namespace

std::optional<HeapUse> heap_use_of(const std::function<void()>& run, std::string_view what) {
#if defined(__SANITIZE_ADDRESS__)
    // Installed once and left in place; between counts the closed gate makes the hooks return at
    // once.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(heap_on_malloc, heap_on_free) != 0;
    if (!installed) return std::nullopt;
    // One count at a time: the hooks are the process's.
    static std::mutex one;
    std::lock_guard lk(one);
    heap_now = 0;
    heap_top = 0;
    heap_counting = true;
    run();
    // Closed before the properties are recorded, whose strings would otherwise add to the figures.
    heap_counting = false;
    const HeapUse use{static_cast<std::size_t>(std::max<std::int64_t>(0, heap_top.load())),
                      static_cast<std::size_t>(std::max<std::int64_t>(0, heap_now.load()))};
    ::testing::Test::RecordProperty(std::string(what) + "_peak_bytes", std::to_string(use.peak));
    ::testing::Test::RecordProperty(std::string(what) + "_kept_bytes", std::to_string(use.kept));
    return use;
#else
    // Nothing to count with; the code still runs, for what the test checks besides its cost.
    (void)what;
    run();
    return std::nullopt;
#endif
}

}  // namespace velto::test
