// Time and allocations of the final text pipeline for one realistic take: about a hundred English
// words with fillers, ordinary road, standard clean-up. Also checks that no pattern is compiled
// once the first take has warmed the caches.
#include <benchmark/benchmark.h>

#include "bench/support/allocation_count.h"
#include "core/text/dictation_text.h"
#include "core/text/regex.h"

namespace {

using namespace velto::core;

const std::vector<text::TextPiece> take{
    {"um so I had a look at the quarterly numbers this morning and, uh, they look better than we expected. "
     "the new onboarding flow seems to be working, hmm, retention is up about four percent compared to last "
     "month. I think we should, um, keep the current plan for the next two weeks and then review it again "
     "with the whole team. can you please send me the updated spreadsheet before Friday so I can prepare "
     "the slides for the board meeting? also let's not forget to thank Maria for all the extra work she put "
     "into the launch. erm that's it from my side for now",
     "en"}};

void BM_FinishTextOrdinaryEnglishStandard(benchmark::State& state) {
    text::CleanupOptions options{std::string(text::profile_for_language("en")), "en", text::CleanupLevel::Standard};
    std::string first = text::finish_text(take, options, "notepad.exe");  // warms the caches
    const std::uint64_t compiled_before = text::Regex::compilations();
    const std::uint64_t allocations_before = velto::bench::allocations();
    std::size_t length = 0;
    for (auto _ : state) {
        std::string out = text::finish_text(take, options, "notepad.exe");
        length = out.size();
        benchmark::DoNotOptimize(out);
    }
    const std::uint64_t compiled_after = text::Regex::compilations() - compiled_before;
    state.counters["allocs_per_take"] =
        benchmark::Counter(static_cast<double>(velto::bench::allocations() - allocations_before) / state.iterations());
    state.counters["patterns_compiled_after_first_take"] = static_cast<double>(compiled_after);
    state.counters["output_bytes"] = static_cast<double>(length);
    if (compiled_after != 0) state.SkipWithError("patterns were compiled after the first take");
    if (first.empty()) state.SkipWithError("the take cleaned to nothing");
    if (!velto::bench::icu_allocations_counted()) state.SkipWithError("ICU allocations could not be counted");
}
BENCHMARK(BM_FinishTextOrdinaryEnglishStandard)->Unit(benchmark::kMicrosecond);

}  // namespace
