#include "bench/support/allocation_count.h"

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> count{0};

// ICU allocates through its own hooks, not operator new: count those too.
void* icu_alloc(const void*, std::size_t size) {
    count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* icu_realloc(const void*, void* p, std::size_t size) {
    count.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size);
}
void icu_free(const void*, void* p) { std::free(p); }

const bool icu_counted = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icu_alloc, icu_realloc, icu_free, &status);
    return U_SUCCESS(status);
}();

}  // namespace

// Replacing the global allocation functions in pairs confuses GCC's mismatch check.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every form that frees what the forms above allocated, so that none reaches a sanitizer's own
// operator delete with memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velto::bench {

std::uint64_t allocations() { return count.load(std::memory_order_relaxed); }
bool icu_allocations_counted() { return icu_counted; }

}  // namespace velto::bench
