// A page's 200 MB upload through the bridge: the page side reads the file in pieces of 8 MiB and
// writes them into a body pipe while the relay streams them to a loopback storage sink; in the
// same run `curl --data-binary` sends the same file to the same sink. The sink is a process of its
// own (see support/null_storage.h). Both sides are timed from the start of the transfer to its end
// (for curl its own "time_total", which leaves out its process start and its reading of the file).
// Figures: throughput of both, their ratio ("vs_curl", above 1 is faster than curl; the relay must
// stay above 0.67) and this process's peak memory, which the pipe's four queued pieces bound, not
// the file size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bench/support/measure.h"
#include "bench/support/null_storage.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/bridge/relay.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
using namespace velto::bench;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPiece = 8u << 20;

// The page: the file in pieces into the pipe, then the empty end piece.
bool write_file_into(core::bridge::Bridge& bridge, std::uint64_t pipe, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    for (;;) {
        std::string piece(kPiece, '\0');
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.resize(static_cast<std::size_t>(in.gcount()));
        const bool end = piece.empty();
        if (!bridge.write_body(pipe, std::move(piece))) return false;
        if (end) return true;
    }
}

void BM_UploadThroughABodyPipeVersusCurl(benchmark::State& state) {
    test::TempDir dir("velto-bench");
    const auto path = dir / "recording.ogg";
    write_sample_file(path, kSampleBytes);
    NullStorage storage;
    if (!storage.running()) {
        state.SkipWithError("the storage sink did not start");
        return;
    }
    const auto target = core::base::parse_absolute_url(storage.url("v1/blob")).value();
    auto bridge =
        std::make_shared<core::bridge::Bridge>(core::base::parse_absolute_url(storage.url("")).value(), nullptr);
    core::base::Runtime runtime(2, 2);

    versus_curl(
        state, "relay", kSampleBytes,
        [&] {
            const auto t0 = Clock::now();
            const auto pipe = bridge->open_body(kSampleBytes).value();
            core::base::StopThread page([&] {
                if (!write_file_into(*bridge, pipe, path)) state.SkipWithError("the page could not write its body");
            });
            core::bridge::BridgeRequest request{"PUT",
                                                std::string(target.buffer()),
                                                {{"content-type", "application/octet-stream"}},
                                                std::nullopt,
                                                pipe};
            const auto reply = core::bridge::relay_request(bridge, runtime, "t", target, std::move(request));
            page.join();
            if (!reply || reply->status != 200) state.SkipWithError("the relayed upload failed");
            return std::chrono::duration<double>(Clock::now() - t0).count();
        },
        {"-X", "PUT", "--data-binary", "@" + path.string(), storage.url("whole")}, dir / "curl-time");
    state.counters["piece_MiB"] = static_cast<double>(kPiece) / (1024.0 * 1024.0);
    if (storage.seen().first != 2 * kSampleBytes * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the sink did not receive every byte");
}
BENCHMARK(BM_UploadThroughABodyPipeVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// The relay keeps up with curl within a third.
const velto::bench::GoalOn relay_goal{"BM_UploadThroughABodyPipeVersusCurl", "vs_curl", velto::bench::Goal::AtLeast,
                                      0.67, "relay upload speed / curl's (wall time)"};
}  // namespace
