// Uploads a 200 MB recording from disk in 16 MiB parts to a loopback storage sink and, in the same
// run, sends the same file with `curl -T` to the same sink. The sink is a process of its own (forked
// before anything else starts) that drops every body piece by piece as it arrives, so neither
// side shares a processor budget or a lock with it. Both sides are timed the same way: from the
// start of the transfer to its end (the client's call, and curl's own "time_total", which leaves
// out curl's process start). Figures: throughput of both, their ratio ("vs_curl", above 1 is
// faster than curl) and this process's peak memory, which must stay near a few part sizes, not the
// file size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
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
// nowhere, in a child process; GET /seen answers the bytes it saw and the number of connections
// (client ports) the parts came over.
void serve_null_storage(int port_pipe) {
    httplib::Server server;
    std::atomic<std::uint64_t> bytes{0};
    std::mutex lock;
    std::set<int> part_ports;
    server.Put(".*", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        read([&](const char*, std::size_t n) {
            bytes += n;
            return true;
        });
        if (req.path != "/whole") {
            std::lock_guard guard(lock);
            part_ports.insert(req.remote_port);
        }
        res.set_header("ETag", "\"" + req.path + "\"");
        res.set_content("", "text/plain");
    });
    server.Get("/seen", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(lock);
        res.set_content(std::to_string(bytes.load()) + " " + std::to_string(part_ports.size()), "text/plain");
    });
    server.set_keep_alive_max_count(1000);
    const int port = server.bind_to_any_port("127.0.0.1");
    [[maybe_unused]] auto written = write(port_pipe, &port, sizeof port);
    close(port_pipe);
    server.listen_after_bind();
}

class NullStorage {
public:
    NullStorage() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            serve_null_storage(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        if (pid_ > 0 && read(fds[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
        close(fds[0]);
    }
    ~NullStorage() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && port_ > 0; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
    }
    // The bytes the sink saw and how many connections the parts came over.
    std::pair<std::uint64_t, std::size_t> seen() const {
        httplib::Client client("127.0.0.1", port_);
        auto res = client.Get("/seen");
        if (!res) return {0, 0};
        std::uint64_t bytes = 0;
        std::size_t connections = 0;
        std::istringstream(res->body) >> bytes >> connections;
        return {bytes, connections};
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// `curl -T file url`, waited for: the transfer's time in seconds as curl measured it (its
// "time_total", from the start of the transfer to its end); none when curl could not run or failed.
std::optional<double> curl_put(const std::filesystem::path& file, const std::string& url,
                               const std::filesystem::path& timing) {
    std::vector<std::string> args{"curl", "-sS", "-o", "/dev/null", "-w", "%{time_total}", "-T", file.string(), url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, timing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "curl", &out, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&out);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    double seconds = 0;
    if (!(std::ifstream(timing) >> seconds) || seconds <= 0) return std::nullopt;
    return seconds;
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
        if (const auto seconds = curl_put(path, storage.url("whole"), dir / "curl-time"))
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
