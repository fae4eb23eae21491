// Time and allocations of the log scrubbing rules for a clean log line (the common case: no
// allocation at all once a thread has scrubbed its first line) and for a line with secrets.
#include <benchmark/benchmark.h>

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/crash/scrub_text.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

void* icu_alloc(const void*, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* icu_realloc(const void*, void* p, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size);
}
void icu_free(const void*, void* p) { std::free(p); }

const bool icu_counted = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icu_alloc, icu_realloc, icu_free, &status);
    return U_SUCCESS(status);
}();

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using velto::core::crash::scrub_text;

const std::string clean_line =
    "[2026-12-15T04:17:38Z INFO  velto_windows_lib::meeting] meeting: saved 3 parts of 12 MB; upload waits for "
    "the network (next try in 300 s)\n";
const std::string dirty_line =
    "[2026-12-15T04:17:38Z WARN  velto_core::api] request to https://x.test/cb?code=abc&state=def failed for "
    "ann@example.com with Authorization: Bearer eyJhbGciOi.xyz\n";

void BM_ScrubCleanLine(benchmark::State& state) {
    (void)scrub_text(clean_line);  // compiles the rules and sets up this thread
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        auto r = scrub_text(clean_line);
        benchmark::DoNotOptimize(r);
    }
    const double per_line = static_cast<double>(allocations.load() - before) / state.iterations();
    state.counters["allocs_per_line"] = per_line;
    if (!icu_counted) state.SkipWithError("ICU allocations could not be counted");
    if (per_line != 0) state.SkipWithError("a clean line allocated");
}
BENCHMARK(BM_ScrubCleanLine);

void BM_ScrubLineWithSecrets(benchmark::State& state) {
    (void)scrub_text(dirty_line);
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        auto r = scrub_text(dirty_line);
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocs_per_line"] = static_cast<double>(allocations.load() - before) / state.iterations();
}
BENCHMARK(BM_ScrubLineWithSecrets);

}  // namespace
