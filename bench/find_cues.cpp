// Time of the spoken-list cue search over one take of about a hundred words with the words of every
// built-in language, as when a dictation names no language; and of the whole list pass for it.
// Each is measured beside the same work with the take's one language, for the ratio. Also checks
// that no pattern is compiled once the first search has warmed the pattern cache.
#include <benchmark/benchmark.h>

#include "core/languages/languages.h"
#include "core/text/regex.h"
#include "core/text/spoken_lists.h"

namespace {

using namespace velto::core;

const std::string take =
    "Okay so for the offsite next week here is what we still need to sort out. First, book the meeting room "
    "on the second floor for Tuesday and Wednesday. Second, order lunch for about twelve people and check "
    "who is vegetarian. Third, send the agenda to everyone by Friday so they can prepare. Next item, ask "
    "Maria whether the projector in the big room works, because last time it did not. Bullet point, remind "
    "the team to bring their laptops and chargers. Point one, the bus leaves at eight. Point two, we are back "
    "by six. That is all for now, thanks.";

void BM_FindCuesEveryLanguage(benchmark::State& state) {
    const auto every_language = languages::for_codes({});
    std::size_t cues = text::find_cues(take, every_language).size();  // warms the cache
    const std::uint64_t compiled_before = text::Regex::compilations();
    for (auto _ : state) {
        auto found = text::find_cues(take, every_language);
        benchmark::DoNotOptimize(found);
    }
    const std::uint64_t compiled_after = text::Regex::compilations() - compiled_before;
    state.counters["languages"] = static_cast<double>(every_language.size());
    state.counters["cues"] = static_cast<double>(cues);
    state.counters["patterns_compiled_after_first_call"] = static_cast<double>(compiled_after);
    if (every_language.size() != 50) state.SkipWithError("not every built-in language was searched");
    if (compiled_after != 0) state.SkipWithError("patterns were compiled after the first call");
}
BENCHMARK(BM_FindCuesEveryLanguage)->Unit(benchmark::kMicrosecond);

// The same search with the one language the take is in: what "every language" is measured against.
void BM_FindCuesOneLanguage(benchmark::State& state) {
    const std::vector<std::string> english{"en"};
    const auto one_language = languages::for_codes(english);
    std::size_t cues = text::find_cues(take, one_language).size();
    for (auto _ : state) {
        auto found = text::find_cues(take, one_language);
        benchmark::DoNotOptimize(found);
    }
    state.counters["cues"] = static_cast<double>(cues);
}
BENCHMARK(BM_FindCuesOneLanguage)->Unit(benchmark::kMicrosecond);

void BM_FormatListsWithoutLanguage(benchmark::State& state) {
    std::string first = text::format_lists(take, {});
    const std::uint64_t compiled_before = text::Regex::compilations();
    for (auto _ : state) {
        auto out = text::format_lists(take, {});
        benchmark::DoNotOptimize(out);
    }
    state.counters["patterns_compiled_after_first_call"] =
        static_cast<double>(text::Regex::compilations() - compiled_before);
    if (first == take) state.SkipWithError("the take made no list");
}
BENCHMARK(BM_FormatListsWithoutLanguage)->Unit(benchmark::kMicrosecond);

void BM_FormatListsOneLanguage(benchmark::State& state) {
    const std::vector<std::string> english{"en"};
    for (auto _ : state) {
        auto out = text::format_lists(take, english);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FormatListsOneLanguage)->Unit(benchmark::kMicrosecond);

}  // namespace
