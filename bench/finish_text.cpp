// Time and allocations of the final text pipeline for one realistic take: about a hundred English
// words with fillers, ordinary road, standard clean-up. Also checks that no pattern is compiled
// once the first take has warmed the caches.
#include <benchmark/benchmark.h>

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/text/dictation_text.h"
#include "core/text/regex.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

// ICU allocates through its own hooks, not operator new: count those too.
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

// Replacing the global allocation functions in pairs confuses GCC's mismatch check.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace velto::core;

const std::vector<dictation_text::TextPiece> take{
    {"um so I had a look at the quarterly numbers this morning and, uh, they look better than we expected. "
     "the new onboarding flow seems to be working, hmm, retention is up about four percent compared to last "
     "month. I think we should, um, keep the current plan for the next two weeks and then review it again "
     "with the whole team. can you please send me the updated spreadsheet before Friday so I can prepare "
     "the slides for the board meeting? also let's not forget to thank Maria for all the extra work she put "
     "into the launch. erm that's it from my side for now",
     "en"}};

void BM_FinishTextOrdinaryEnglishStandard(benchmark::State& state) {
    cleanup::CleanupOptions options{std::string(cleanup::profile_for_language("en")), "en",
                                    cleanup::CleanupLevel::Standard};
    std::string first = dictation_text::finish_text(take, options, "notepad.exe");  // warms the caches
    const std::uint64_t compiled_before = text::Regex::compilations();
    const std::uint64_t allocations_before = allocations.load();
    std::size_t length = 0;
    for (auto _ : state) {
        std::string out = dictation_text::finish_text(take, options, "notepad.exe");
        length = out.size();
        benchmark::DoNotOptimize(out);
    }
    const std::uint64_t compiled_after = text::Regex::compilations() - compiled_before;
    state.counters["allocs_per_take"] =
        benchmark::Counter(static_cast<double>(allocations.load() - allocations_before) / state.iterations());
    state.counters["patterns_compiled_after_first_take"] = static_cast<double>(compiled_after);
    state.counters["output_bytes"] = static_cast<double>(length);
    if (compiled_after != 0) state.SkipWithError("patterns were compiled after the first take");
    if (first.empty()) state.SkipWithError("the take cleaned to nothing");
    if (!icu_counted) state.SkipWithError("ICU allocations could not be counted");
}
BENCHMARK(BM_FinishTextOrdinaryEnglishStandard)->Unit(benchmark::kMicrosecond);

}  // namespace
