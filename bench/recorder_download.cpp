// One hour of recorder audio (180,000 frames of 40 bytes, about 7.2 MB sealed) copied off a
// simulated recorder over the link and opened with the owner key, beside opening the same sealed
// bytes from memory, beside a bare AES-128-CCM pass over its chunks (the least the opening costs).
// Each side runs 5 times, alternately; the figures are the minimum and median wall times and their
// ratios ("copy_x_open": the copy and open against the open alone; "open_x_ccm": the open against
// the bare cipher). The copy's peak memory, the most bytes the allocator has out during one copy
// above what it had before (sampled; the simulated recorder reads the file as it sends it),
// must stay under 2.5 times the sealed file: the copy and its audio are held whole, nothing more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/support/measure.h"
#include "bench/support/recorder_bench.h"
#include "core/base/crypto.h"
#include "core/recorder/file_opener.h"
#include "core/recorder/kaf1_writer.h"
#include "core/recorder/session.h"
#include "platform/sim/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace rec = core::recorder;

constexpr std::size_t kFrames = 180'000;
constexpr int kRuns = 5;
const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kFileKey(16, '\x11');

using bench::FixedRandom;
using bench::ms_since;
using bench::peak_above_start;

// The bare cipher over every chunk record, as the opener meets them.
std::size_t ccm_pass(const std::string& file) {
    const auto digest = core::base::sha256(std::string_view(file).substr(0, rec::kKaf1HeaderSize));
    const std::string digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
    std::size_t at = rec::kKaf1HeaderSize, total = 0;
    for (std::uint32_t i = 0;; ++i) {
        const auto n = (std::uint32_t(std::uint8_t(file[at])) << 24) |
                       (std::uint32_t(std::uint8_t(file[at + 1])) << 16) |
                       (std::uint32_t(std::uint8_t(file[at + 2])) << 8) | std::uint32_t(std::uint8_t(file[at + 3]));
        if (n == 0xFFFFFFFFu) break;
        std::string index{char(i >> 24), char(i >> 16), char(i >> 8), char(i)};
        const std::string nonce = file.substr(33, 8) + index;
        const std::string aad = digest_bytes + index + (file.size() - at - 4 - n - 16 == 32 ? '\x01' : '\x00');
        auto plain = core::base::aes_128_ccm_open(kFileKey, nonce, aad, std::string_view(file).substr(at + 4, n + 16));
        total += plain ? plain->size() : 0;
        at += 4 + n + 16;
    }
    return total;
}

void BM_RecorderDownload(benchmark::State& state) {
    std::string audio(kFrames * 40, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 131 % 251);
    FixedRandom random;
    const auto sealed = rec::kaf1_writer::seal(audio, kKey, {}, random);
    if (!sealed) return state.SkipWithError("the hour could not be sealed");

    test::TempDir dir("velto-bench-recorder-download");
    auto recorders = std::make_shared<platform::sim::SimRecorders>(dir.path());
    const auto id = recorders->add("Bench").value().id;
    if (!recorders->put_file(id, "RECORD", "REC_20261219090000.opus", 3600, *sealed))
        return state.SkipWithError("no file on the recorder");
    rec::LinkMaker maker(platform::sim::sim_port_maker(recorders), core::base::system_clock());
    auto link = maker.make_link(id);
    if (link->connect()->paired_first) {
        link = maker.make_link(id);
        (void)link->connect();
    }
    rec::RecorderConnection connection(kKey, id, std::string(32, 'a'), link, rec::silent_reporter(),
                                       core::base::system_clock());
    core::base::Watch<bool> let_go(false);
    const rec::FileEntry entry{"RECORD", "REC_20261219090000.opus", 3600};

    std::vector<double> copies, opens, passes, peaks;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            auto began = Clock::now();
            bool whole = false;
            const double peak = peak_above_start([&] {
                const auto out = connection.download_file(entry, let_go.receiver());
                copies.push_back(ms_since(began));
                whole = out.kind == rec::DownloadOutcome::Kind::Fetched && out.opened && out.audio == audio;
            });
            if (!whole) return state.SkipWithError("the copy did not open to the hour's audio");
            peaks.push_back(peak / double(sealed->size()));

            began = Clock::now();
            const auto opened = rec::file_opener::decrypt(*sealed, {kKey});
            opens.push_back(ms_since(began));
            if (!opened || opened->audio.size() != audio.size()) return state.SkipWithError("the hour did not open");

            began = Clock::now();
            const auto n = ccm_pass(*sealed);
            passes.push_back(ms_since(began));
            if (n != audio.size()) return state.SkipWithError("the bare pass missed bytes");
        }
    }
    std::vector<double> copy_x_open, open_x_ccm;
    for (int i = 0; i < kRuns; ++i) {
        copy_x_open.push_back(copies[i] / opens[i]);
        open_x_ccm.push_back(opens[i] / passes[i]);
    }
    bench::describe(state, "copy over the link and open, ms", "copy_ms", copies);
    bench::describe(state, "open from memory, ms", "open_ms", opens);
    bench::describe(state, "bare CCM pass, ms", "ccm_ms", passes);
    bench::describe(state, "copy and open / open from memory", "copy_x_open", copy_x_open);
    bench::describe(state, "open from memory / bare CCM pass", "open_x_ccm", open_x_ccm);
    bench::report(state, "peak memory of one copy / sealed file", "peak_x_file", peaks, bench::Goal::AtMost, 2.5);
    state.counters["file_MB"] = double(sealed->size()) / 1e6;
    link->close();
}
BENCHMARK(BM_RecorderDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
