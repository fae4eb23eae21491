// Time to answer a request for a local page (the home page, with its policy built anew) and for
// the largest embedded file, each unpacked from its Brotli stream as the shell serves it. Counters
// give the embedded files' count and their bytes as files and as stored streams.
#include <benchmark/benchmark.h>

#include "app/config/app_context.h"
#include "app/pages/embedded_files.h"

namespace {

using namespace velto::app;

void count_files(benchmark::State& state) {
    double files = 0, bytes = 0, stored = 0;
    for (std::size_t i = 0; i < pages::detail::kFileCount; ++i) {
        files += 1;
        bytes += static_cast<double>(pages::detail::kFiles[i].size);
        stored += static_cast<double>(pages::detail::kFiles[i].stream.size());
    }
    state.counters["files"] = files;
    state.counters["file_bytes"] = bytes;
    state.counters["stored_bytes"] = stored;
}

void BM_ServeHomePage(benchmark::State& state) {
    const auto policy = config::base_content_security_policy();
    for (auto _ : state) {
        auto served = pages::serve("/", policy);
        benchmark::DoNotOptimize(served);
    }
    count_files(state);
}
BENCHMARK(BM_ServeHomePage)->Unit(benchmark::kMicrosecond);

void BM_ServeLargestFile(benchmark::State& state) {
    std::string_view largest;
    std::size_t size = 0;
    for (std::size_t i = 0; i < pages::detail::kFileCount; ++i)
        if (pages::detail::kFiles[i].size > size) {
            size = pages::detail::kFiles[i].size;
            largest = pages::detail::kFiles[i].path;
        }
    const auto policy = config::base_content_security_policy();
    for (auto _ : state) {
        auto served = pages::serve(largest, policy);
        benchmark::DoNotOptimize(served);
    }
    state.SetLabel(std::string(largest));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ServeLargestFile)->Unit(benchmark::kMicrosecond);

}  // namespace
