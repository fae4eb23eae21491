// The session's questions are asked before nearly every service call, so they must stay a lock
// and a comparison or a copy (no allocation for the comparison); a write of the kept session to the
// Linux credential store (seal, write, flush, rename) happens only when the session changes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "app/session/session.h"
#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"
#include "platform/linux/credential_store.h"
#include "platform/linux/sealer.h"

namespace {

using namespace velto::app::session;

constexpr const char* kToken = "st_3a9f1c0e5d7b4a2f8e6c1b0d9a7f5e3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e";
constexpr const char* kId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

Session& signed_in() {
    static Session* s = [] {
        auto* session = new Session({.client = velto::core::auth::AuthClient::make("https://api.velto.test")});
        session->keep_session({kToken, {kId, "ann@velto.test", "Ann"}}, CheckGeneration::No, 0, std::nullopt);
        return session;
    }();
    return *s;
}

void BM_IsCurrentToken(benchmark::State& state) {
    Session& s = signed_in();
    const std::uint64_t before = velto::bench::allocations();
    for (auto _ : state) benchmark::DoNotOptimize(s.is_current_token(kToken));
    const double per_call = static_cast<double>(velto::bench::allocations() - before) / state.iterations();
    state.counters["allocs_per_call"] = per_call;
    if (per_call != 0) state.SkipWithError("a comparison allocated");
}
BENCHMARK(BM_IsCurrentToken);

void BM_TokenForUser(benchmark::State& state) {
    Session& s = signed_in();
    for (auto _ : state) {
        auto token = s.token_for_user(kId);
        benchmark::DoNotOptimize(token);
    }
}
BENCHMARK(BM_TokenForUser)->Threads(1)->Threads(4);

void BM_LinuxCredentialStoreWriteAndRead(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("velto-bench-credentials-" + std::to_string(::getpid()));
    velto::platform::KeyFileSealer sealer(dir / "sealer.key");
    velto::platform::SealedFileCredentialStore store(dir / "credentials", sealer);
    const Stored session{kToken, {kId, "ann@velto.test", "Ann"}};
    const std::string doc = stored_json(session);
    for (auto _ : state) {
        if (!store.write(kSessionItem, doc)) state.SkipWithError("the write failed");
        auto back = store.read(kSessionItem);
        benchmark::DoNotOptimize(back);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LinuxCredentialStoreWriteAndRead)->Unit(benchmark::kMicrosecond);

const velto::bench::GoalOn comparison_goal{"BM_IsCurrentToken", "allocs_per_call", velto::bench::Goal::AtMost, 0,
                                           "allocations comparing the token"};
}  // namespace
