// Time and allocations of the final text pipeline for one realistic take: about a hundred English
// words with fillers, ordinary road, standard clean-up. Also checks that no pattern is compiled
// once the first take has warmed the caches. Then takes a recogniser can give over silence (long
// runs of dots and ellipses) and a sentence with many correction cues, each side by side in
// processor time with ordinary dictation of the same length (the realistic take over and over):
// such a take may cost a few times what ordinary words cost (goals: 5 times for the dots, 3 for the
// ellipses and for the cues; measured medians 3.0, 1.8 and 1.2 on a loaded 15-core machine), never the
// orders more that a rule gone superlinear would. Last, long dictations with a spoken "new paragraph" every few
// sentences: the cost per word must not grow with the length of the take.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"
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

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

void finish_long_take(benchmark::State& state, const std::string& text, text::FinishOptions finish) {
    const std::vector<text::TextPiece> pieces{{text, "en"}};
    text::CleanupOptions options{std::string(text::profile_for_language("en")), "en", text::CleanupLevel::Standard};
    std::size_t length = 0;
    for (auto _ : state) {
        std::string out = text::finish_text(pieces, options, "notepad.exe", finish);
        length = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["output_bytes"] = static_cast<double>(length);
}

// Ordinary dictation at least as long as `length`: the realistic take over and over.
std::string ordinary_of_length(std::size_t length) {
    std::string out;
    while (out.size() < length) out += take.front().text + " ";
    return out;
}

// A long take finished, against ordinary dictation of the same length finished the same way.
void long_take_versus_ordinary(benchmark::State& state, const std::string& what, const std::string& text,
                               text::FinishOptions finish, double at_most) {
    const std::vector<text::TextPiece> pieces{{text, "en"}};
    const std::vector<text::TextPiece> ordinary{{ordinary_of_length(text.size()), "en"}};
    text::CleanupOptions options{std::string(text::profile_for_language("en")), "en", text::CleanupLevel::Standard};
    (void)text::finish_text(pieces, options, "notepad.exe", finish);  // warms the caches
    (void)text::finish_text(ordinary, options, "notepad.exe", finish);
    for (auto _ : state)
        velto::bench::compare(
            state, what + " finished", "ordinary dictation of the same length",
            [&] { benchmark::DoNotOptimize(text::finish_text(pieces, options, "notepad.exe", finish)); },
            [&] { benchmark::DoNotOptimize(text::finish_text(ordinary, options, "notepad.exe", finish)); }, at_most);
}

void BM_FinishTextTwentyThousandDots(benchmark::State& state) { finish_long_take(state, std::string(20'000, '.'), {}); }
BENCHMARK(BM_FinishTextTwentyThousandDots)->Unit(benchmark::kMillisecond);
void BM_TwentyThousandDotsVersusOrdinary(benchmark::State& state) {
    long_take_versus_ordinary(state, "20,000 dots", std::string(20'000, '.'), {}, 5.0);
}
BENCHMARK(BM_TwentyThousandDotsVersusOrdinary)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::string ellipses = "One. Two" + repeated("... ", 3'000) + "scratch that";
void BM_FinishTextEllipsesThenScratchThat(benchmark::State& state) { finish_long_take(state, ellipses, {}); }
BENCHMARK(BM_FinishTextEllipsesThenScratchThat)->Unit(benchmark::kMillisecond);
void BM_EllipsesVersusOrdinary(benchmark::State& state) {
    long_take_versus_ordinary(state, "3,000 ellipses", ellipses, {}, 3.0);
}
BENCHMARK(BM_EllipsesVersusOrdinary)->Iterations(1)->Unit(benchmark::kMillisecond);

// One sentence holding 2,000 correction cues: the removal stops after its few allowed corrections,
// so this measures the search for cues over a long sentence, not 2,000 corrections.
const std::string cues = "Table for two" + repeated(", sorry three", 2'000);
text::FinishOptions with_corrections() {
    text::FinishOptions finish;
    finish.self_corrections = true;
    return finish;
}
void BM_FinishTextCueSearchInSentenceOfTwoThousandCues(benchmark::State& state) {
    finish_long_take(state, cues, with_corrections());
}
BENCHMARK(BM_FinishTextCueSearchInSentenceOfTwoThousandCues)->Unit(benchmark::kMillisecond);
void BM_TwoThousandCuesVersusOrdinary(benchmark::State& state) {
    long_take_versus_ordinary(state, "a sentence of 2,000 cues", cues, with_corrections(), 3.0);
}
BENCHMARK(BM_TwoThousandCuesVersusOrdinary)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ordinary dictation of `words` words (the take above, over and over) with a spoken "new paragraph"
// after every six takes' worth of words (about 530), so that even the longest dictation holds fewer
// commands than the pass looks at and every one of them is applied. The counter words_per_second
// is what to compare between the sizes.
void BM_FinishTextNewParagraphs(benchmark::State& state) {
    const auto words = static_cast<std::size_t>(state.range(0));
    const std::string_view piece = take.front().text;
    const std::size_t piece_words = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ' ')) + 1;
    std::string text;
    std::size_t count = 0;
    for (int pieces = 0; count < words; ++pieces) {
        if (pieces > 0) text += pieces % 6 == 0 ? " new paragraph " : " ";
        text += piece;
        count += piece_words + (pieces > 0 && pieces % 6 == 0 ? 2 : 0);
    }
    finish_long_take(state, text, {});
    state.counters["words"] = static_cast<double>(count);
    state.counters["words_per_second"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FinishTextNewParagraphs)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

const velto::bench::GoalOn no_compiling{"BM_FinishTextOrdinaryEnglishStandard", "patterns_compiled_after_first_take",
                                        velto::bench::Goal::AtMost, 0, "patterns compiled after the first take"};
}  // namespace
