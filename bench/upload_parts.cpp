// Uploads a 200 MB recording from disk in 16 MiB parts to a loopback storage sink and, in the same
// run, sends the same file with `curl -T` to the same sink. The sink runs in its own thread and
// drops every body piece by piece as it arrives, so the figures are the client's: throughput of
// both, their ratio ("vs_curl", above 1 is faster than curl) and this process's peak memory, which
// must stay near a few part sizes, not the file size.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/service/send.h"
#include "core/service/upload.h"
#include "tests/support/temp_dir.h"

extern char** environ;

// Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) and still count as
// resident; keep it small so that the peak reflects what the upload holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = 200ull * 1000 * 1000;
constexpr std::uint64_t kPart = 16'777'216;

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Storage on 127.0.0.1 that answers every PUT with 200 and an ETag after reading its body to
// nowhere; counts the bytes and connections it saw.
class NullStorage {
public:
    NullStorage() {
        server_.Put(".*",
                    [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                        read([this](const char*, std::size_t n) {
                            bytes_ += n;
                            return true;
                        });
                        if (req.path != "/whole") {
                            std::lock_guard guard(lock_);
                            part_ports_.insert(req.remote_port);
                        }
                        res.set_header("ETag", "\"" + req.path + "\"");
                        res.set_content("", "text/plain");
                    });
        server_.set_keep_alive_max_count(1000);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~NullStorage() {
        server_.stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
    }
    std::uint64_t bytes() const { return bytes_; }
    // How many connections (client ports) the parts came over.
    std::size_t part_connections() const {
        std::lock_guard guard(lock_);
        return part_ports_.size();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::uint64_t> bytes_{0};
    mutable std::mutex lock_;
    std::set<int> part_ports_;
};

// `curl -T file url`, waited for; false when curl could not run or failed.
bool curl_put(const std::filesystem::path& file, const std::string& url) {
    std::vector<std::string> args{"curl", "-sS", "-o", "/dev/null", "-T", file.string(), url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        const auto t0 = Clock::now();
        if (!curl_put(path, storage.url("whole"))) state.SkipWithError("curl -T failed");
        curl_s += std::chrono::duration<double>(Clock::now() - t0).count();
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
    state.counters["connections_per_upload"] =
        static_cast<double>(storage.part_connections()) / static_cast<double>(state.iterations());
    state.counters["part_MiB"] = static_cast<double>(kPart) / (1024.0 * 1024.0);
    if (storage.bytes() != 2 * kFileBytes * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the sink did not receive every byte");
}
BENCHMARK(BM_UploadPartsFromDiskVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace
