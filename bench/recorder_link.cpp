// The recorder link's own cost over the simulated recorder, side by side in processor time (every
// thread of the process: the link's, the simulated recorder's and the reference's), 5 alternate
// rounds, the ratio's min and median:
// - 10,000 standby requests (each one write, one notification, one framed message, one match)
//   beside 10,000 round trips of the run time's plain Channel between two threads, the least any
//   thread hand-over costs;
// - a 7.2 MB download in 244-byte chunks (the chunks of a 247-byte MTU) beside the same bytes' way
//   without the link: a thread reads the file from disk in 244-byte chunks and hands each over a
//   Channel to the reader, which gathers them and checks the whole against the file, as the
//   download's reader does. The ratio is what the link itself (its framing, its chunk queue and
//   the check of every chunk) adds. Beside it, the link's own byte rate (wall time of each
//   download) against the most a Bluetooth LE link carries (2M PHY, 247-byte MTU: about
//   1.4 Mbit/s of payload, 0.175 MB/s), which says how far the link's own work stays from being
//   what a real download waits for.
// The simulated recorder reads its state file for every command, as it keeps nothing in memory.
// Measured on a loaded 15-core machine: requests 2.7 (min) and 3.3 (median) times the round trips;
// the download 0.5 (min) and 1.2 (median) times the same bytes over the channel. The goals leave
// room for a busier machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/support/measure.h"
#include "core/recorder/link.h"
#include "platform/sim/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
using namespace std::chrono_literals;

constexpr int kRequests = 10'000;
constexpr std::size_t kDownloadBytes = 7'200'000;
constexpr std::size_t kPiece = 244;
constexpr int kRounds = 5;
constexpr double kRequestGoal = 5.0;      // standby requests against channel round trips, at most
constexpr double kDownloadGoal = 3.0;     // the download against the same bytes over a channel, at most
constexpr double kBluetoothMBps = 0.175;  // the best payload rate of a Bluetooth LE link

struct SimRig {
    test::TempDir dir{"velto-bench-recorders"};
    std::shared_ptr<platform::sim::SimRecorders> recorders = std::make_shared<platform::sim::SimRecorders>(dir.path());
    core::recorder::LinkMaker maker{platform::sim::sim_port_maker(recorders), core::base::system_clock()};
    std::string id = recorders->add("Bench").value().id;
    // The first connect pairs (and opens no link), as on Windows; the second links.
    std::shared_ptr<core::recorder::RecorderLink> link() {
        auto l = maker.make_link(id);
        auto report = l->connect();
        if (report && report->paired_first) {
            l = maker.make_link(id);
            report = l->connect();
        }
        return report ? l : nullptr;
    }
};

void channel_round_trips(int n) {
    core::base::Channel<int> ping, pong;
    std::thread echo([&] {
        while (auto v = ping.recv()) pong.send(*v);
    });
    for (int i = 0; i < n; ++i) {
        ping.send(i);
        (void)pong.recv();
    }
    ping.close();
    echo.join();
}

void BM_StandbyRequestsVersusChannelRoundTrips(benchmark::State& state) {
    SimRig rig;
    auto link = rig.link();
    if (!link) return state.SkipWithError("the simulated recorder did not link");
    bool unanswered = false;
    for (auto _ : state)
        bench::compare(
            state, "10,000 standby requests over the simulated recorder", "10,000 Channel round trips",
            [&] {
                for (int i = 0; i < kRequests; ++i) {
                    auto r = link->request(core::recorder::wire::kStandbyCommand, "STE", 3s);
                    unanswered = unanswered || !r || !*r;
                }
            },
            [&] { channel_round_trips(kRequests); }, kRequestGoal, kRounds);
    if (unanswered) state.SkipWithError("a standby request went unanswered");
    link->close();
}
BENCHMARK(BM_StandbyRequestsVersusChannelRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DownloadVersusReadingInChunks(benchmark::State& state) {
    SimRig rig;
    auto link = rig.link();
    if (!link) return state.SkipWithError("the simulated recorder did not link");
    std::string file(kDownloadBytes, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 131 % 251);
    if (!rig.recorders->put_file(rig.id, "REC", "BIG.dat", 900, file))
        return state.SkipWithError("no file on the recorder");
    std::ofstream(rig.dir.path() / "BIG.dat", std::ios::binary) << file;
    bool differs = false;
    std::vector<double> rates;
    for (auto _ : state)
        bench::compare(
            state, "a 7.2 MB download over the simulated recorder",
            "the same bytes read in 244-byte chunks over a Channel",
            [&] {
                const auto began = std::chrono::steady_clock::now();
                auto chunks = link->open_file_data();
                auto size = link->request(*core::recorder::wire::download_command("REC", "BIG.dat"), "U", 6s);
                std::string got;
                got.reserve(kDownloadBytes);
                while (chunks && got.size() < kDownloadBytes)
                    if (auto c = (*chunks)->recv_for(6s))
                        got += *c;
                    else
                        break;
                link->close_file_data();
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
                rates.push_back(static_cast<double>(got.size()) / 1e6 / took.count());
                differs = differs || !size || !*size || got != file;
            },
            [&] {
                // The same bytes without the link: read from disk in chunks of the link's size on a
                // thread of their own, each handed over a Channel, gathered and checked here.
                core::base::Channel<std::string> pieces;
                std::thread reader([&] {
                    std::ifstream in(rig.dir.path() / "BIG.dat", std::ios::binary);
                    std::string piece(kPiece, '\0');
                    while (in.read(piece.data(), static_cast<std::streamsize>(kPiece)) || in.gcount() > 0)
                        pieces.send(std::string(piece.data(), static_cast<std::size_t>(in.gcount())));
                    pieces.close();
                });
                std::string copy;
                copy.reserve(kDownloadBytes);
                while (auto p = pieces.recv()) copy += *p;
                reader.join();
                differs = differs || copy != file;
            },
            kDownloadGoal, kRounds);
    if (differs) state.SkipWithError("the download differs from the file");
    std::vector<double> headroom;
    for (const double r : rates) headroom.push_back(r / kBluetoothMBps);
    bench::describe(state, "the link's own byte rate over the simulated recorder (wall), MB/s", "link_MBps", rates);
    bench::describe(state, "the link's own byte rate / a Bluetooth LE link's best (0.175 MB/s)", "link_x_bluetooth",
                    headroom);
    link->close();
}
BENCHMARK(BM_DownloadVersusReadingInChunks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
