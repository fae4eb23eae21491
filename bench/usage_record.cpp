// Recording a usage event runs on the threads of the features that cause it, the window event loop
// among them: the filter, building the event and appending it to the queue must cost about what
// serialising the same event by hand with nlohmann costs (within three times). The first benchmark
// records one "control_used" event into a full queue (so each append also drops the oldest); the
// second builds and dumps the same object with nlohmann-json.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"
#include "core/usage/client.h"

namespace {

using namespace velto::core::usage;

constexpr const char* kStamp = "2025-01-31T09:05:07.250Z";

UsageClient& full_client() {
    static UsageClient* client = [] {
        auto* c = new UsageClient("https://api.velto.test", "1.0.4");
        for (std::size_t i = 0; i < kQueueLimit; ++i)
            c->record("control_used", {{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}}, kStamp,
                      Enabled::Yes);
        return c;
    }();
    return *client;
}

// The same event built and dumped with nlohmann-json.
std::string by_hand(const RunIds& ids) {
    nlohmann::json event = {
        {"anonymous_id", ids.anonymous_id},
        {"context", {{"app_version", ids.app_version}, {"platform", "windows"}}},
        {"event_id", "a0a1a2a3-a4a5-46a7-a8a9-aaabacadaeaf"},
        {"event_name", "control_used"},
        {"properties", {{"control", "tray_icon"}, {"screen", "tray"}, {"via", "click"}}},
        {"session_id", ids.session_id},
        {"source", "windows"},
        {"timestamp", kStamp},
    };
    return event.dump();
}

void BM_RecordOneEvent(benchmark::State& state) {
    UsageClient& client = full_client();
    const std::uint64_t before = velto::bench::allocations();
    for (auto _ : state) {
        auto result = client.record("control_used", {{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}},
                                    kStamp, Enabled::Yes);
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocs_per_event"] =
        static_cast<double>(velto::bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordOneEvent);

void BM_SerialiseTheSameEventWithNlohmann(benchmark::State& state) {
    const auto& ids = full_client().run_ids();
    const std::uint64_t before = velto::bench::allocations();
    for (auto _ : state) {
        auto text = by_hand(ids);
        benchmark::DoNotOptimize(text);
    }
    state.counters["allocs_per_event"] =
        static_cast<double>(velto::bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SerialiseTheSameEventWithNlohmann);

// The goal, side by side: 10,000 recorded events against as many serialised by hand, alternately.
void BM_RecordVersusNlohmann(benchmark::State& state) {
    UsageClient& client = full_client();
    const auto& ids = client.run_ids();
    constexpr int kEvents = 10'000;
    for (auto _ : state)
        velto::bench::compare(
            state, "recording 10,000 events", "serialising them with nlohmann",
            [&] {
                for (int i = 0; i < kEvents; ++i)
                    benchmark::DoNotOptimize(
                        client.record("control_used", {{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}},
                                      kStamp, Enabled::Yes));
            },
            [&] {
                for (int i = 0; i < kEvents; ++i) {
                    auto text = by_hand(ids);
                    benchmark::DoNotOptimize(text);
                }
            },
            3.0);
}
BENCHMARK(BM_RecordVersusNlohmann)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
