// Time and allocations of the log scrubbing rules for a clean log line (the common case: no
// allocation at all once a thread has scrubbed its first line) and for a line with secrets.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"
#include "core/crash/known_secrets.h"
#include "core/crash/scrub_text.h"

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
    const std::uint64_t before = velto::bench::allocations();
    for (auto _ : state) {
        auto r = scrub_text(clean_line);
        benchmark::DoNotOptimize(r);
    }
    const double per_line = static_cast<double>(velto::bench::allocations() - before) / state.iterations();
    state.counters["allocs_per_line"] = per_line;
    if (!velto::bench::icu_allocations_counted()) state.SkipWithError("ICU allocations could not be counted");
    if (per_line != 0) state.SkipWithError("a clean line allocated");
}
BENCHMARK(BM_ScrubCleanLine);

void BM_ScrubLineWithSecrets(benchmark::State& state) {
    (void)scrub_text(dirty_line);
    const std::uint64_t before = velto::bench::allocations();
    for (auto _ : state) {
        auto r = scrub_text(dirty_line);
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocs_per_line"] = static_cast<double>(velto::bench::allocations() - before) / state.iterations();
}
BENCHMARK(BM_ScrubLineWithSecrets);

// A line of escaped quotes makes every quote a start of the escaped-name rule: the cleaner stays
// linear in the line's length, so a line eight times as long costs at most twice the time of eight
// short ones (a rule that read each name to the line's end was 36 times).
std::string escaped_quotes(std::size_t pairs) {
    std::string line = "[2026-12-15T04:17:38Z INFO  velto_core::api] body {\"note\": \"";
    for (std::size_t i = 0; i < pairs; ++i) line += "\\\"";
    return line;
}

void BM_ScrubALongLineOfEscapedQuotes(benchmark::State& state) {
    const std::string long_line = escaped_quotes(10'000);
    const std::string short_line = escaped_quotes(1'250);
    for (auto _ : state)
        velto::bench::compare(
            state, "cleaning a 20 KB line of escaped quotes against eight 2.5 KB lines, processor time",
            "eight short lines", [&] { benchmark::DoNotOptimize(scrub_text(long_line)); },
            [&] {
                for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(scrub_text(short_line));
            },
            2.0);
}
BENCHMARK(BM_ScrubALongLineOfEscapedQuotes)->Iterations(1);

// A 40 KB line against 41 remembered secrets (the session's token, 39 short ones and one of
// 4,000 bytes, which the line holds once): the remembered secrets' pass and the whole cleaning,
// each beside a plain copy of the line (both sides 200 times a round).
std::string long_secret(std::size_t size) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    unsigned seed = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.push_back(kAlphabet[(seed >> 16) % kAlphabet.size()]);
    }
    return s;
}

void BM_ScrubALongLineBesideACopy(benchmark::State& state) {
    namespace crash = velto::core::crash;
    crash::forget_remembered_secrets();
    crash::remember_session_secret("Qm9vZ2FsbG9vLXNlc3Npb24tdG9rZW4tMDAx_x-9ZkR");
    for (int i = 0; i < 39; ++i) crash::remember_secret("another-secret-of-this-process-" + std::to_string(i));
    const std::string big = long_secret(4'000);
    crash::remember_secret(big);
    std::string line = "[2026-12-15T04:17:38Z INFO  velto_core::api] body ";
    while (line.size() < 18'000) line += clean_line;
    line += big;
    while (line.size() < 40'000) line += clean_line;
    constexpr int kTimes = 200;
    const auto copies = [&] {
        for (int i = 0; i < kTimes; ++i) {
            std::string copy(line);
            benchmark::DoNotOptimize(copy);
        }
    };
    for (auto _ : state) {
        velto::bench::compare(
            state, "the remembered secrets' pass over a 40 KB line against a plain copy of it, processor time",
            "a copy",
            [&] {
                for (int i = 0; i < kTimes; ++i) benchmark::DoNotOptimize(crash::remove_remembered_secrets(line));
            },
            copies, 1000.0);
        std::vector<double> ratios;
        for (int round = 0; round < velto::bench::rounds_of(5); ++round) {
            const double ours = velto::bench::processor_time_of([&] { benchmark::DoNotOptimize(scrub_text(line)); });
            const double copy = velto::bench::processor_time_of(copies) / kTimes;
            ratios.push_back(ours / copy);
        }
        velto::bench::describe(state, "the whole cleaning of that line against a plain copy of it, processor time",
                               "whole_to_copy", ratios);
    }
    crash::forget_remembered_secrets();
}
BENCHMARK(BM_ScrubALongLineBesideACopy)->Iterations(1);

const velto::bench::GoalOn clean_goal{"BM_ScrubCleanLine", "allocs_per_line", velto::bench::Goal::AtMost, 0,
                                      "allocations scrubbing a clean line"};
}  // namespace
