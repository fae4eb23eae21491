// While the service cannot be reached the web application's note search is answered on this PC
// from the offline notes: one search over 10,000 notes of about 2 KB each must stay quick, and both
// a search and the building of the note list from the read store must grow no worse than linearly
// with the number of notes. A search that finds nothing is measured side by side: one over 10,000
// notes against ten over ten sets of 1,000, in processor time, at most 1.2 times. The others report
// their time at each note count.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/support/measure.h"
#include "core/bridge/note_list.h"
#include "core/local_search/search.h"
#include "tests/support/store_rig.h"

namespace {

namespace ls = velto::core::local_search;
namespace bridge = velto::core::bridge;

const char* const kWords[] = {"budget", "meeting",  "plan",    "review", "customer", "Straße", "Müller",   "launch",
                              "report", "schedule", "quarter", "design", "follow",   "update", "question", "team",
                              "notes",  "décision", "Σχέδιο",  "会議",   "roadmap",  "hiring", "contract", "office"};

// About `bytes` of words, the same for the same seed.
std::string text_of(std::mt19937& rng, std::size_t bytes) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string out;
    while (out.size() < bytes) {
        if (!out.empty()) out += ' ';
        out += kWords[pick(rng)];
        out += std::to_string(rng() % 1000);
    }
    return out;
}

// A note of about 2 KB: a title, a summary and four transcript segments.
ls::LocalNote note_of(std::mt19937& rng, int i) {
    ls::LocalNote n;
    n.id = "note-" + std::to_string(i);
    n.status = "ready";
    n.created_at = "2024-01-" + std::to_string(10 + i % 20);
    n.title = text_of(rng, 40);
    n.fields.push_back(ls::make_field(*n.title, ls::FieldKind::Title));
    n.fields.push_back(ls::make_field(text_of(rng, 400), ls::FieldKind::Summary));
    for (int s = 0; s < 4; ++s) n.fields.push_back(ls::make_field(text_of(rng, 400), ls::FieldKind::Transcript));
    return n;
}

std::vector<ls::LocalNote> notes_of(std::int64_t count) {
    std::mt19937 rng(7);
    std::vector<ls::LocalNote> notes;
    for (int i = 0; i < count; ++i) notes.push_back(note_of(rng, i));
    return notes;
}

// Two words that most notes hold somewhere, but in one field only for some: the search reads every
// field of every note and builds a full first page.
void BM_Search(benchmark::State& state) {
    const auto notes = notes_of(state.range(0));
    for (auto _ : state) {
        auto answer = ls::search(notes, "/v1/recordings/search?q=budget+Mueller&limit=25", std::nullopt);
        if (!answer) state.SkipWithError("the search gave no answer");
        benchmark::DoNotOptimize(answer);
    }
    state.SetComplexityN(state.range(0));
}

// A word no note holds: the strict pass and then the loose pass read everything and find nothing.
// Against ten searches over ten other sets of a tenth of the notes: as many notes and bytes read
// from memory, so that the ratio shows how the search grows with the number of notes (the goal),
// not that a tenth of them stays in the processor's caches when searched ten times over (that
// ratio is printed too, with no goal).
void BM_SearchMissLooseVersusSmaller(benchmark::State& state) {
    const auto many = notes_of(state.range(0));
    std::vector<std::vector<ls::LocalNote>> sets;
    for (int i = 0; i < 10; ++i) sets.push_back(notes_of(state.range(0) / 10));
    constexpr std::string_view kMiss = "/v1/recordings/search?q=meetingss";
    const auto over_many = [&] { benchmark::DoNotOptimize(ls::search(many, kMiss, {})); };
    const std::string what = "a missed search over " + std::to_string(many.size()) + " notes";
    const std::string tenth = std::to_string(sets[0].size());
    for (auto _ : state) {
        velto::bench::compare(
            state, what, "10 over 10 other sets of " + tenth, over_many,
            [&] {
                for (const auto& few : sets) benchmark::DoNotOptimize(ls::search(few, kMiss, {}));
            },
            1.2);
        std::vector<double> warm;
        for (int r = 0; r < 7; ++r) {
            const double a = velto::bench::processor_time_of(over_many);
            const double b = velto::bench::processor_time_of([&] {
                for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(ls::search(sets[0], kMiss, {}));
            });
            warm.push_back(a / b);
        }
        velto::bench::describe(state, what + " / 10 over the same " + tenth + " (in the caches)", "warm_ratio", warm);
    }
}

// Stored note details in a sealed read store, walked, opened and folded into the note list.
void BM_BuildNoteList(benchmark::State& state) {
    velto::test::StoreRig rig;
    rig.open_for("bench");
    std::mt19937 rng(7);
    for (int i = 0; i < state.range(0); ++i) {
        nlohmann::json segments = nlohmann::json::array();
        for (int s = 0; s < 4; ++s) segments.push_back({{"text", text_of(rng, 400)}});
        const nlohmann::json body{{"recording", {{"id", "note-" + std::to_string(i)}, {"title", text_of(rng, 40)}}},
                                  {"summary", {{"body", text_of(rng, 400)}}},
                                  {"transcript", {{"segments", segments}}}};
        (void)rig.store->put(
            "bench", {"/v1/recordings/note-" + std::to_string(i) + "/detail", 200, "application/json", body.dump(), 1});
    }
    for (auto _ : state) {
        auto snapshot = bridge::collect_local_notes(*rig.store);
        if (snapshot.notes.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("notes missing");
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Search)->Arg(1'000)->Arg(2'500)->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SearchMissLooseVersusSmaller)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNoteList)
    ->Arg(1'000)
    ->Arg(2'500)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
