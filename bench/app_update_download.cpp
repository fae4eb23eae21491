// Downloads a 100 MB installer from a loopback https feed into a file, hashing it on the way and
// testing its minisign signature, as the updater does, and in the same runs fetches the same file
// with curl into a file of the same folder, whose bytes are then hashed as the signature needs and
// synced to disk: like with like, both write, hash and sync the whole installer on the same disk.
// The server is a process of its own (forked before anything big exists) that streams the file
// from disk, so neither side shares a processor budget or memory with it. Printed and kept as
// counters: the minimum and median time of each side, their ratios ("vs_curl_min",
// "vs_curl_median", above 1 is faster than curl), and this process's peak memory growth beside the
// file's size ("growth_vs_file", which should stay far below 1: the installer is never held in
// memory). Goals: growth at most 0.1, and each download at most twice the time of curl's beside it
// with its file hashed and synced.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/null_storage.h"
#include "core/base/encoding.h"
#include "core/update/app_release.h"
#include "core/update/fetch.h"
#include "core/update/prehash.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"

namespace {

using namespace velto;
using namespace velto::bench;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kInstallerBytes = 100ull * 1000 * 1000;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Serves the file at /installer.exe over https in a child process; its port, or 0.
class FileServer {
public:
    FileServer(const std::filesystem::path& file, const test::TlsFiles& tls) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            httplib::SSLServer server(tls.cert_pem_path.c_str(), tls.key_pem_path.c_str());
            server.Get("/installer.exe", [&](const httplib::Request&, httplib::Response& res) {
                auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
                res.set_content_provider(kInstallerBytes, "application/octet-stream",
                                         [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                             std::string block(std::min<std::size_t>(length, 1 << 20), '\0');
                                             in->seekg(static_cast<std::streamoff>(offset));
                                             in->read(block.data(), static_cast<std::streamsize>(block.size()));
                                             return sink.write(block.data(), block.size());
                                         });
            });
            velto::platform::bind_exclusively(server);
            const int port = server.bind_to_any_port("127.0.0.1");
            [[maybe_unused]] auto written = write(fds[1], &port, sizeof port);
            close(fds[1]);
            server.listen_after_bind();
            _exit(0);
        }
        close(fds[1]);
        if (pid_ > 0 && read(fds[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
        close(fds[0]);
    }
    ~FileServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The seconds that what velto does beyond curl's part takes for curl's file: every byte hashed as
// the signature needs, and the file synced to disk before it could be renamed.
double hash_and_sync(const std::filesystem::path& path) {
    const auto t0 = Clock::now();
    core::update::Prehash hash;
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        hash.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    benchmark::DoNotOptimize(hash.finish());
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_AppUpdateDownloadVersusCurl(benchmark::State& state) {
    test::TempDir dir("velto-bench-update");
    const auto file = dir / "installer.exe";
    write_sample_file(file, kInstallerBytes);
    // A key and a signature made with the minisign tool, straight from the file on disk.
    const auto d = dir.path().string();
    const std::string sign = "minisign -G -W -p '" + d + "/key.pub' -s '" + d + "/key.sec' >/dev/null 2>&1 && " +
                             "minisign -S -s '" + d + "/key.sec' -m '" + file.string() + "' -x '" + d +
                             "/installer.minisig' -t 'version:1.0.5' >/dev/null 2>&1";
    if (std::system(sign.c_str()) != 0) {
        state.SkipWithError("minisign failed");
        return;
    }
    const auto key = core::base::base64_encode(read_file(dir / "key.pub"));
    const auto signature = core::base::base64_encode(read_file(dir / "installer.minisig"));
    auto& authority = test::shared_authority();
    FileServer server(file, authority.server_files());
    if (server.port() == 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/installer.exe";
    const core::update::AppRelease release{"1.0.5", boost::urls::url(url), signature};
    const auto client = core::update::client("1.0.4", {authority.ca_pem_path()});
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    // Both sides write the installer to a file in the same folder on the same disk.
    const auto ours_file = dir / "downloaded-by-velto.exe";
    const auto curl_file = dir / "downloaded-by-curl.exe";
    const long before = peak_rss_kib();
    std::vector<double> ours_s, curl_s;
    bool ours_first = true;
    auto ours = [&] {
        std::filesystem::remove(ours_file);
        const auto t0 = Clock::now();
        const auto got = core::update::download_release_to(**client, release, key, ours_file, std::chrono::minutes(20));
        ours_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!got || *got != kInstallerBytes)
            state.SkipWithError(got ? "short download" : got.error().display().c_str());
    };
    auto theirs = [&] {
        std::filesystem::remove(curl_file);
        if (const auto seconds =
                curl_transfer({"--cacert", authority.ca_pem_path(), url}, dir / "curl-time", curl_file))
            curl_s.push_back(*seconds + hash_and_sync(curl_file));
        else
            state.SkipWithError("curl failed");
    };
    for (auto _ : state) {
        if (ours_first) ours();
        theirs();
        if (!ours_first) ours();
        ours_first = !ours_first;
    }
    if (ours_s.empty() || curl_s.empty()) return;
    const double mb = static_cast<double>(kInstallerBytes) / 1e6;
    const double ours_min = *std::min_element(ours_s.begin(), ours_s.end());
    const double curl_min = *std::min_element(curl_s.begin(), curl_s.end());
    const double ours_median = median(ours_s), curl_median = median(curl_s);
    const double growth = static_cast<double>(peak_rss_kib() - before) * 1024.0 / static_cast<double>(kInstallerBytes);
    state.counters["updater_MBps_median"] = mb / ours_median;
    state.counters["curl_MBps_median"] = mb / curl_median;
    state.counters["vs_curl_median"] = curl_median / ours_median;
    state.counters["vs_curl_min"] = curl_min / ours_min;
    state.counters["file_MiB"] = static_cast<double>(kInstallerBytes) / (1024.0 * 1024.0);
    state.counters["growth_vs_file"] = growth;
    std::printf(
        "app_update_download: a %.0f MB installer over loopback https, %zu runs each, alternating.\n"
        "  velto: download_release_to -> a file in %s (hashed on the way, signature checked, flushed, renamed)\n"
        "  curl:  curl -o -> a file in the same folder, then hashed and synced (curl's time_total and theirs)\n"
        "  velto  min %.3f s  median %.3f s  (%.0f MB/s median)\n"
        "  curl   min %.3f s  median %.3f s  (%.0f MB/s median)\n"
        "  ratio curl/velto: min %.2f  median %.2f (above 1: velto is faster)\n"
        "  peak memory growth: %.3f of the file's size\n",
        mb, ours_s.size(), dir.path().c_str(), ours_min, ours_median, mb / ours_median, curl_min, curl_median,
        mb / curl_median, curl_min / ours_min, curl_median / ours_median, growth);
    // The goals: the installer is never held in memory (peak growth at most a tenth of the file), and
    // a download takes at most twice the time of curl's beside it with its file hashed and synced.
    std::vector<double> times;
    for (std::size_t i = 0; i < ours_s.size() && i < curl_s.size(); ++i) times.push_back(ours_s[i] / curl_s[i]);
    velto::bench::report(state,
                         "installer download time / curl's beside it with its file hashed and synced (wall time)",
                         "time_vs_curl", times, velto::bench::Goal::AtMost, 2.0);
    velto::bench::report(state, "peak memory growth / the installer's size", "growth", {growth},
                         velto::bench::Goal::AtMost, 0.1);
}
BENCHMARK(BM_AppUpdateDownloadVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
