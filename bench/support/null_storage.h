#pragma once
// What the upload benchmarks share: a loopback storage sink in a process of its own, forked before
// anything else starts, that drops every PUT body piece by piece as it arrives; curl run on the
// same transfer; and this process's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exclusive_port.h"

extern char** environ;

// Under AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) and still count as
// resident; keep it small so that the peak reflects what the upload holds (one benchmark program includes this header
// once).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace velto::bench {

// The size of the recording the upload benchmarks send.
inline constexpr std::uint64_t kSampleBytes = 200ull * 1000 * 1000;

// A file of `bytes` bytes of one repeated value, written in blocks of 1 MiB.
inline void write_sample_file(const std::filesystem::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\x5a');
    for (std::uint64_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - written)));
}

inline long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Storage on 127.0.0.1 that answers every PUT with 200 and an ETag after reading its body to
// nowhere, in a child process; GET /seen answers the bytes it saw and the number of connections
// (client ports) the parts came over.
inline void serve_null_storage(int port_pipe) {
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
    velto::platform::bind_exclusively(server);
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

// `curl` with these arguments, waited for: the transfer's time in seconds as curl measured it (its
// "time_total", from the start of the transfer to its end); none when curl could not run or failed.
// The answer's body goes to `output`.
inline std::optional<double> curl_transfer(const std::vector<std::string>& transfer,
                                           const std::filesystem::path& timing,
                                           const std::filesystem::path& output = "/dev/null") {
    std::vector<std::string> args{"curl", "-sS", "-o", output.string(), "-w", "%{time_total}"};
    args.insert(args.end(), transfer.begin(), transfer.end());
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

// Runs our side (which gives the seconds its transfer took) and curl with these arguments in turn,
// ours first every other time, and sets the counters: "<ours>_MBps", "curl_MBps", "vs_curl" (above
// 1 is faster than curl), "peak_rss_MiB" and "rss_growth_MiB" (since the first run). curl writes the
// answer's body to `curl_output`.
template <class Ours>
void versus_curl(benchmark::State& state, const std::string& ours_name, std::uint64_t bytes, Ours&& ours,
                 const std::vector<std::string>& curl_args, const std::filesystem::path& timing,
                 const std::filesystem::path& curl_output = "/dev/null") {
    const long before = peak_rss_kib();
    double ours_s = 0, curl_s = 0;
    bool ours_first = true;
    for (auto _ : state) {
        if (ours_first) ours_s += ours();
        if (const auto seconds = curl_transfer(curl_args, timing, curl_output))
            curl_s += *seconds;
        else
            state.SkipWithError("curl failed");
        if (!ours_first) ours_s += ours();
        ours_first = !ours_first;
    }
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters[ours_name + "_MBps"] = mb * n / ours_s;
    state.counters["curl_MBps"] = mb * n / curl_s;
    state.counters["vs_curl"] = curl_s / ours_s;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}

}  // namespace velto::bench
