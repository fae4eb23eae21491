// Uploads a 200 MB recording from disk in 16 MiB parts to a loopback storage sink and, in the same
// run, sends the same file with `curl -T` to the same sink. The sink is a process of its own (forked
// before anything else starts) that drops every body piece by piece as it arrives, so neither
// side shares a processor budget or a lock with it. Both sides are timed the same way: from the
// start of the transfer to its end (the client's call, and curl's own "time_total", which leaves
// out curl's process start). Figures: throughput of both, their ratio ("vs_curl", above 1 is
// faster than curl) and this process's peak memory, which must stay near a few part sizes, not the
// file size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "bench/support/measure.h"
#include "bench/support/null_storage.h"
#include "core/service/send.h"
#include "core/service/upload.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
using namespace velto::bench;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kPart = 16'777'216;

void BM_UploadPartsFromDiskVersusCurl(benchmark::State& state) {
    const std::uint32_t parts = static_cast<std::uint32_t>((kSampleBytes + kPart - 1) / kPart);

    test::TempDir dir("velto-bench");
    const auto path = dir / "meeting.wav";
    write_sample_file(path, kSampleBytes);
    NullStorage storage;
    if (!storage.running()) {
        state.SkipWithError("the storage sink did not start");
        return;
    }
    nlohmann::ordered_json plan{{"partSizeBytes", kPart}, {"partCount", parts}};
    auto targets = nlohmann::ordered_json::array();
    for (std::uint32_t n = 1; n <= parts; ++n)
        targets.push_back({{"partNumber", n}, {"method", "PUT"}, {"url", storage.url("p" + std::to_string(n))}});
    plan["targets"] = targets;
    const auto parsed = core::base::from_json<core::service::PartsPlan>(plan);
    auto client = core::service::ApiClient::make(storage.url(""));
    auto audio = *core::service::AudioSource::from_file(path);
    core::service::NoopObserver observer;

    versus_curl(
        state, "client", kSampleBytes,
        [&] {
            const auto t0 = Clock::now();
            auto r = client.upload_parts("t", "r", "s", *audio, *parsed, observer);
            if (!r) state.SkipWithError(r.error().display().c_str());
            return std::chrono::duration<double>(Clock::now() - t0).count();
        },
        {"-T", path.string(), storage.url("whole")}, dir / "curl-time");
    const auto [bytes_seen, connections] = storage.seen();
    state.counters["connections_per_upload"] =
        static_cast<double>(connections) / static_cast<double>(state.iterations());
    state.counters["part_MiB"] = static_cast<double>(kPart) / (1024.0 * 1024.0);
    // The memory the upload took, in parts of the plan it followed and as a share of the file.
    state.counters["rss_growth_parts"] = state.counters["rss_growth_MiB"] / state.counters["part_MiB"];
    state.counters["rss_growth_of_file"] =
        state.counters["rss_growth_MiB"] * 1024.0 * 1024.0 / static_cast<double>(kSampleBytes);
    if (bytes_seen != 2 * kSampleBytes * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the sink did not receive every byte");
}
BENCHMARK(BM_UploadPartsFromDiskVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// The memory stays near a few of the plan's parts (four), whatever their size, not the file.
const velto::bench::GoalOn memory_goal{"BM_UploadPartsFromDiskVersusCurl", "rss_growth_parts",
                                       velto::bench::Goal::AtMost, 4, "memory growth of the upload, in parts"};
}  // namespace
