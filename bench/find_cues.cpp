// Time of the spoken-list cue search over one take of about a hundred words with the words of every
// built-in language, as when a dictation names no language; and of the whole list pass for it.
// Each is measured side by side with the same work with the take's one language: the ratio must
// stay at most 3, for a take with cues and for one without. Also checks that no pattern is compiled
// once the first search has warmed the pattern cache.
#include <benchmark/benchmark.h>

#include "bench/support/measure.h"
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

// The same talk without a single list word.
const std::string plain_take =
    "Okay so for the offsite next week here is what we still need to sort out. We should book the meeting room "
    "on the second floor for Tuesday and Wednesday, order lunch for about twelve people and check who is "
    "vegetarian, and send the agenda to everyone by Friday so they can prepare. Maria will ask whether the "
    "projector in the big room works, because last time it did not. The team should bring their laptops and "
    "chargers. The bus leaves at eight and we are back by six. That is all for now, thanks.";

constexpr double kGoal = 3.0;  // every language against one, at most
constexpr int kCalls = 2'000;  // per side and round

void every_against_one(benchmark::State& state, const std::string& text, const std::string& what) {
    const auto every_language = languages::for_codes({});
    const std::vector<std::string> english{"en"};
    const auto one_language = languages::for_codes(english);
    text::find_cues(text, every_language);  // warms the caches
    text::find_cues(text, one_language);
    for (auto _ : state)
        velto::bench::compare(
            state, what + ", every language", "the same with English only",
            [&] {
                for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(text::find_cues(text, every_language));
            },
            [&] {
                for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(text::find_cues(text, one_language));
            },
            kGoal);
}

void BM_FindCuesEveryLanguageVersusOne(benchmark::State& state) {
    every_against_one(state, take, "cue search over a take with cues");
}
BENCHMARK(BM_FindCuesEveryLanguageVersusOne)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FindCuesWithoutCuesEveryLanguageVersusOne(benchmark::State& state) {
    every_against_one(state, plain_take, "cue search over a take without cues");
}
BENCHMARK(BM_FindCuesWithoutCuesEveryLanguageVersusOne)->Iterations(1)->Unit(benchmark::kMillisecond);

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
