// Uploads a 200 MB recording from disk in 16 MiB parts to a loopback storage fake and reports the
// throughput and the process's peak memory, which must stay near a few part sizes, not the file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "core/service/send.h"
#include "core/service/upload.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

// Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) and still count as
// resident; keep it small so that the peak reflects what the upload holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace {

using namespace velto;

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_UploadPartsFromDisk(benchmark::State& state) {
    constexpr std::uint64_t kFileBytes = 200ull * 1000 * 1000;
    constexpr std::uint64_t kPart = 16'777'216;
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
    test::FakeHttpService storage;
    storage.keep_bodies(false);
    storage.otherwise([](const test::RecordedRequest& r) {
        test::ScriptedResponse ok{200, ""};
        ok.headers.push_back({"ETag", "\"" + r.path + "\""});
        return ok;
    });
    nlohmann::ordered_json plan{{"partSizeBytes", kPart}, {"partCount", parts}};
    auto targets = nlohmann::ordered_json::array();
    for (std::uint32_t n = 1; n <= parts; ++n)
        targets.push_back(
            {{"partNumber", n}, {"method", "PUT"}, {"url", storage.base_url() + "/p" + std::to_string(n)}});
    plan["targets"] = targets;
    const auto parsed = core::base::from_json<core::service::PartsPlan>(plan);
    auto client = core::service::ApiClient::make(storage.base_url());
    auto audio = *core::service::AudioSource::from_file(path);
    core::service::NoopObserver observer;

    const long before = peak_rss_kib();
    for (auto _ : state) {
        auto r = client.upload_parts("t", "r", "s", *audio, *parsed, observer);
        if (!r) state.SkipWithError(r.error().display().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
    state.counters["part_MiB"] = static_cast<double>(kPart) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UploadPartsFromDisk)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
