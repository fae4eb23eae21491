// Sends a 10-minute take through the cloud engine to a loopback service that reads and discards
// the upload, and reports how far the process's peak memory rose above the take's own samples
// ("peak_growth_mb"): the form is streamed from the samples, so it should stay near zero instead
// of one or more 19 MB copies of the WAV file (goal: at most a fifth of one copy).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cmath>
#include <thread>

#include "bench/support/measure.h"
#include "speech/cloud/cloud_speech.h"

// Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) and still count as
// resident; keep it small so that the peak reflects what the upload holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace {

using namespace velto;
namespace asio = boost::asio;

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Answers each upload with a fixed transcription after reading and dropping its body.
class DiscardingService {
public:
    DiscardingService() {
        thread_ = std::thread([this] { serve(); });
    }
    ~DiscardingService() {
        stopping_ = true;
        asio::ip::tcp::socket poke(io_);
        boost::system::error_code ec;
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

private:
    void serve() {
        while (!stopping_) {
            asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            asio::streambuf head;
            const std::size_t head_size = asio::read_until(socket, head, "\r\n\r\n", ec);
            if (ec) continue;
            std::string headers(asio::buffers_begin(head.data()), asio::buffers_begin(head.data()) + head_size);
            head.consume(head_size);
            std::uint64_t left = 0;
            for (std::size_t at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n", at + 2)) {
                const std::string line = headers.substr(at + 2, headers.find("\r\n", at + 2) - at - 2);
                if (line.size() > 15 &&
                    (line.compare(0, 15, "content-length:") == 0 || line.compare(0, 15, "Content-Length:") == 0))
                    left = std::stoull(line.substr(15));
            }
            left -= std::min<std::uint64_t>(left, head.size());
            std::array<char, 65'536> buffer{};
            while (left > 0 && !ec) left -= std::min<std::uint64_t>(left, socket.read_some(asio::buffer(buffer), ec));
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                "{\"text\":\"ok\"}";
            asio::write(socket, asio::buffer(reply), ec);
        }
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void BM_TenMinuteTakeToTheCloud(benchmark::State& state) {
    DiscardingService service;
    speech::cloud::CloudSpeech engine(core::service::ApiClient::make(service.base_url()), "t");
    long growth_kib = 0;
    // The take is made once; each round sends a copy of it, made outside the timed part.
    std::vector<float> samples(10 * 60 * 16'000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> take = samples;
        const long before = peak_rss_kib();
        state.ResumeTiming();
        auto answer = engine.transcribe({std::move(take), {}, std::string("en")}).get();
        if (!answer) state.SkipWithError(answer.error().display().c_str());
        growth_kib = std::max(growth_kib, peak_rss_kib() - before);
    }
    state.counters["peak_growth_mb"] = static_cast<double>(growth_kib) / 1024.0;
    // The process's peak only rises: its growth over every send, against one copy of the WAV file.
    const double wav_bytes = 44.0 + 2.0 * static_cast<double>(samples.size());
    velto::bench::report(state, "peak memory growth of a 10-minute take sent 3 times / one copy of its WAV file",
                         "growth_vs_wav", {static_cast<double>(growth_kib) * 1024.0 / wav_bytes},
                         velto::bench::Goal::AtMost, 0.2);
}
BENCHMARK(BM_TenMinuteTakeToTheCloud)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
