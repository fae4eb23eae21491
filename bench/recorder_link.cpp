// The recorder link's own cost over the simulated recorder: 10,000 standby requests (each one
// write, one notification, one framed message, one match) beside 10,000 round trips of the run
// time's plain Channel between two threads, the least any thread hand-over costs; and a 7.2 MB
// download in 244-byte chunks beside copying the same bytes in 244-byte pieces in memory. Each side
// runs 5 times; the figures are the minimum and median of each and their ratios ("x_channel",
// "x_copy": how many times the reference's time the link takes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/recorder/link.h"
#include "platform/sim/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 10'000;
constexpr std::size_t kDownloadBytes = 7'200'000;
constexpr std::size_t kPiece = 244;
constexpr int kRuns = 5;

double ms_since(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

struct Figures {
    double min = 0, median = 0;
};
Figures figures(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2]};
}

struct SimRig {
    test::TempDir dir{"velto-bench-recorders"};
    std::shared_ptr<platform::sim::SimRecorders> recorders = std::make_shared<platform::sim::SimRecorders>(dir.path());
    core::recorder::LinkMaker maker{platform::sim::sim_port_maker(recorders), core::base::system_clock()};
    std::string id = recorders->add("Bench").value().id;
    std::shared_ptr<core::recorder::RecorderLink> link() {
        auto l = maker.make_link(id);
        if (l->connect()->paired_first) {
            l = maker.make_link(id);
            (void)l->connect();
        }
        return l;
    }
};

double channel_round_trips() {
    core::base::Channel<int> ping, pong;
    std::thread echo([&] {
        while (auto v = ping.recv()) pong.send(*v);
    });
    const auto began = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
        ping.send(i);
        (void)pong.recv();
    }
    const double took = ms_since(began);
    ping.close();
    echo.join();
    return took;
}

void BM_RecorderLink(benchmark::State& state) {
    SimRig rig;
    auto link = rig.link();
    std::string file(kDownloadBytes, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 131 % 251);
    if (!rig.recorders->put_file(rig.id, "REC", "BIG.dat", 900, file)) state.SkipWithError("no file on the recorder");
    std::vector<double> requests, channels, downloads, copies;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            auto began = Clock::now();
            for (int i = 0; i < kRequests; ++i) {
                auto r = link->request(core::recorder::wire::kStandbyCommand, "STE", 3s);
                if (!r || !*r) {
                    state.SkipWithError("a standby request went unanswered");
                    return;
                }
            }
            requests.push_back(ms_since(began));
            channels.push_back(channel_round_trips());

            began = Clock::now();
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
            downloads.push_back(ms_since(began));
            if (!size || !*size || got != file) {
                state.SkipWithError("the download differs from the file");
                return;
            }

            began = Clock::now();
            std::string copy;
            copy.reserve(kDownloadBytes);
            for (std::size_t at = 0; at < file.size(); at += kPiece) copy.append(std::string(file.substr(at, kPiece)));
            benchmark::DoNotOptimize(copy);
            copies.push_back(ms_since(began));
        }
    }
    const auto r = figures(requests), c = figures(channels), d = figures(downloads), k = figures(copies);
    state.counters["requests_min_ms"] = r.min;
    state.counters["requests_median_ms"] = r.median;
    state.counters["channel_min_ms"] = c.min;
    state.counters["channel_median_ms"] = c.median;
    state.counters["requests_x_channel"] = r.median / c.median;
    state.counters["download_min_ms"] = d.min;
    state.counters["download_median_ms"] = d.median;
    state.counters["copy_min_ms"] = k.min;
    state.counters["copy_median_ms"] = k.median;
    state.counters["download_x_copy"] = d.median / k.median;
    link->close();
}
BENCHMARK(BM_RecorderLink)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
