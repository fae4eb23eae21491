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

#include "bench/support/null_storage.h"
#include "core/service/send.h"
#include "core/service/upload.h"
#include "tests/support/temp_dir.h"

// Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) and still count as
// resident; keep it small so that the peak reflects what the upload holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace {

using namespace velto;
using namespace velto::bench;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = 200ull * 1000 * 1000;
constexpr std::uint64_t kPart = 16'777'216;

void BM_UploadPartsFromDiskVersusCurl(benchmark::State& state) {
    const std::uint32_t parts = static_cast<std::uint32_t>((kFileBytes + kPart - 1) / kPart);

    test::TempDir dir("velto-bench");
    const auto path = dir / "meeting.wav";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\x5a');
        for (std::uint64_t written = 0; written < kFileBytes; written += block.size())
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), kFileBytes - written)));
    }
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

    const long before = peak_rss_kib();
    double client_s = 0, curl_s = 0;
    bool client_first = true;
    for (auto _ : state) {
        const auto run_client = [&] {
            const auto t0 = Clock::now();
            auto r = client.upload_parts("t", "r", "s", *audio, *parsed, observer);
            client_s += std::chrono::duration<double>(Clock::now() - t0).count();
            if (!r) state.SkipWithError(r.error().display().c_str());
        };
        if (client_first) run_client();
        if (const auto seconds = curl_transfer({"-T", path.string(), storage.url("whole")}, dir / "curl-time"))
            curl_s += *seconds;
        else
            state.SkipWithError("curl -T failed");
        if (!client_first) run_client();
        client_first = !client_first;
    }
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(kFileBytes) / 1e6;
    state.counters["client_MBps"] = mb * n / client_s;
    state.counters["curl_MBps"] = mb * n / curl_s;
    state.counters["vs_curl"] = curl_s / client_s;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
    const auto [bytes_seen, connections] = storage.seen();
    state.counters["connections_per_upload"] =
        static_cast<double>(connections) / static_cast<double>(state.iterations());
    state.counters["part_MiB"] = static_cast<double>(kPart) / (1024.0 * 1024.0);
    if (bytes_seen != 2 * kFileBytes * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the sink did not receive every byte");
}
BENCHMARK(BM_UploadPartsFromDiskVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace
