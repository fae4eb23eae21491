// The import's copy pass over a simulated recorder: 20 one-minute recordings (3,000 frames each)
// listed, copied over the link, opened with the owner key, put in Ogg pages and kept sealed on disk,
// beside a plain copy of the same 20 files over the same link (copied, opened, written to a file and
// flushed). Then the Ogg pages alone around an hour of recorder frames: the frames are Opus already,
// so this is paging and checksums, not encoding; for scale beside it, opusenc (the nearest real tool
// that makes an Ogg Opus file) encoding a minute of 16 kHz sound, per minute of each. Each side runs
// 5 times, alternately; the figures are the minimum and median wall times (opusenc: its processor
// time) and their ratios. The pass's peak memory above its start (sampled) must stay within 3 times
// the largest file: a copy is held whole, its Ogg form and its sealed form once each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "app/state/app_state.h"
#include "app/velto_import/copy_pass.h"
#include "bench/support/measure.h"
#include "bench/support/recorder_bench.h"
#include "core/recorder/kaf1_writer.h"
#include "core/recorder/session.h"
#include "core/velto_import/ogg_opus.h"
#include "platform/sim/recorder.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

extern char** environ;

namespace {

using namespace velto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace rec = core::recorder;
namespace vi = core::velto_import;

constexpr int kRuns = 5;
constexpr int kFiles = 20;
constexpr std::size_t kMinuteFrames = 3000;
constexpr std::size_t kHourFrames = 180'000;
constexpr const char* kUser = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kKey = "00112233445566778899aabbccddeeff";

using bench::FixedRandom;
using bench::ms_since;
using bench::peak_above_start;

std::string frames(std::size_t n, std::size_t seed) {
    std::string out(n * vi::kFrameBytes, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i + seed) * 131 % 251);
    for (std::size_t f = 0; f < n; ++f) out[f * vi::kFrameBytes] = '\x48';
    return out;
}

// A plain file copy: the bytes written to a new file and flushed to the disk, as the pass's kept
// files are.
bool plain_copy(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// A minute of 16 kHz mono sound, 16-bit little-endian: a wandering tone under noise.
void write_minute_of_sound(const std::filesystem::path& path) {
    std::string out;
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < 60 * 16'000; ++i) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        const double t = static_cast<double>(i) / 16'000.0;
        const double v = 0.3 * std::sin(2 * M_PI * (300.0 + 100.0 * std::sin(t)) * t) +
                         0.05 * (static_cast<double>(seed >> 8) / 16'777'216.0 - 0.5);
        const auto s = static_cast<std::int16_t>(v * 32'767.0);
        out.push_back(static_cast<char>(s & 0xFF));
        out.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    std::ofstream(path, std::ios::binary) << out;
}

// opusenc turning that minute into Ogg Opus at the recorder's rate (16 kbit/s): the processor time
// of its process, or none when it did not run.
std::optional<double> opusenc_seconds(const std::filesystem::path& raw, const std::filesystem::path& out) {
    std::vector<std::string> args{"opusenc",    "--quiet",    "--raw",      "--raw-bits", "16",
                                  "--raw-rate", "16000",      "--raw-chan", "1",          "--bitrate",
                                  "16",         raw.string(), out.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "opusenc", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The recorder as the pass sees it: one live connection over the simulated link, in standby.
class LinkedRecorder final : public app::velto_import::ImportRecorder {
public:
    LinkedRecorder(rec::RecorderConnection& connection, std::vector<rec::FileEntry> files)
        : connection_(connection), files_(std::move(files)) {}
    rec::LinkCheck check_link(const std::optional<std::string>&) override {
        return {rec::LinkCheck::Kind::Linked, connection_.recorder_id()};
    }
    rec::RecordStateAnswer ask_record_state(const std::optional<std::string>&) override {
        return rec::RecordStateAnswer::Standby;
    }
    std::optional<std::vector<rec::FileEntry>> list_files(const std::optional<std::string>&) override { return files_; }
    rec::DownloadOutcome download(const std::optional<std::string>&, const rec::FileEntry& file) override {
        return connection_.download_file(file, let_go_.receiver());
    }

private:
    rec::RecorderConnection& connection_;
    std::vector<rec::FileEntry> files_;
    core::base::Watch<bool> let_go_{false};
};

void BM_ImportCopyPass(benchmark::State& state) {
    test::TempDir dir("velto-bench-import-copy-pass");
    auto recorders = std::make_shared<platform::sim::SimRecorders>(dir / "recorders");
    const auto id = recorders->add("Bench").value().id;
    FixedRandom random;
    std::vector<rec::FileEntry> files;
    std::size_t largest = 0;
    for (int i = 0; i < kFiles; ++i) {
        const auto sealed = rec::kaf1_writer::seal(frames(kMinuteFrames, i), kKey, {}, random);
        if (!sealed) return state.SkipWithError("a minute could not be sealed");
        largest = std::max(largest, sealed->size());
        const std::string name = "REC_202612190" + std::to_string(90000 + i * 100) + ".opus";
        if (!recorders->put_file(id, "RECORD", name, 60, *sealed))
            return state.SkipWithError("no file on the recorder");
        files.push_back({"RECORD", name, 60});
    }
    rec::LinkMaker maker(platform::sim::sim_port_maker(recorders), core::base::system_clock());
    auto link = maker.make_link(id);
    if (link->connect()->paired_first) {
        link = maker.make_link(id);
        (void)link->connect();
    }
    rec::RecorderConnection connection(kKey, id, std::string(32, 'a'), link, rec::silent_reporter(),
                                       core::base::system_clock());
    auto recorder = std::make_shared<LinkedRecorder>(connection, files);
    test::FakeApp app;
    test::TestSealer sealer(dir / "sealer.key");
    auto app_state = app::state::make_app_state(core::service::Environment::Prod, dir / "data");

    app::velto_import::CopyPassInputs in;
    in.app = &app;
    in.state = app_state.get();
    in.user_id = kUser;
    in.recorder = recorder;
    in.switches.import = true;
    in.sealer = &sealer;
    in.signed_in = [] { return std::optional<std::string>(kUser); };
    in.token_for = [](const std::string&) { return std::optional<std::string>("token"); };
    in.devices = [](const std::string&) { return std::optional<core::service::DeviceList>(); };
    in.automatic = [](const std::string&, const std::optional<std::string>&) { return vi::Automatic::On; };

    const std::string hour = frames(kHourFrames, 7);
    std::vector<double> passes, raws, oggs, opusencs, peaks, pass_x_raw, minute_x_opusenc;
    const auto pcm = dir / "minute.raw";
    write_minute_of_sound(pcm);
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            std::filesystem::remove_all(dir / "data" / "velto-imports");
            auto began = Clock::now();
            const double peak = peak_above_start([&] { app::velto_import::copy_pass(in); });
            passes.push_back(ms_since(began));
            peaks.push_back(peak / double(largest));
            std::size_t kept = 0;
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "data" / "velto-imports"))
                kept += e.path().extension() == ".velto-audio";
            if (kept != kFiles) return state.SkipWithError("the pass did not keep every recording");

            began = Clock::now();
            for (const auto& f : files) {
                auto got = connection.download_file(f, core::base::Watch<bool>(false).receiver());
                if (!got.opened || !got.audio) return state.SkipWithError("a raw copy did not open");
                if (!plain_copy(dir / ("raw-" + f.name), *got.audio))
                    return state.SkipWithError("a raw copy was not written");
            }
            raws.push_back(ms_since(began));

            began = Clock::now();
            const auto ogg = vi::to_ogg_opus(hour);
            oggs.push_back(ms_since(began));
            if (!ogg) return state.SkipWithError("the hour was refused");
        }
        // opusenc makes the same kind of file from sound: a minute of it, each run, for scale.
        for (int run = 0; run < kRuns; ++run) {
            const auto seconds = opusenc_seconds(pcm, dir / "minute.opus");
            if (!seconds) return state.SkipWithError("opusenc did not run");
            opusencs.push_back(*seconds * 1e3);
        }
    }
    for (int i = 0; i < kRuns; ++i) {
        pass_x_raw.push_back(passes[i] / raws[i]);
        minute_x_opusenc.push_back(oggs[i] / 60.0 / opusencs[i]);
    }
    bench::describe(state, "copy pass of 20 minutes, ms", "pass_ms", passes);
    bench::describe(state, "raw copy of the same files, each opened, written and flushed, ms", "raw_ms", raws);
    bench::describe(state, "copy pass / raw copy", "pass_x_raw", pass_x_raw);
    bench::describe(state, "Ogg pages around an hour of recorder frames (already Opus), ms", "ogg_ms", oggs);
    bench::describe(state, "opusenc of a minute of 16 kHz sound (processor time), ms", "opusenc_ms", opusencs);
    bench::describe(state, "a minute's Ogg pages / opusenc of a minute", "ogg_x_opusenc", minute_x_opusenc);
    bench::report(state, "peak memory of the pass / largest file", "peak_x_file", peaks, bench::Goal::AtMost, 3.0);
    link->close();
}
BENCHMARK(BM_ImportCopyPass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
