// The upload of one imported recording: an hour-long kept copy (Ogg Opus of 180,000 recorder
// frames, sealed on this PC) goes up to a loopback service that plays the web service's upload road
// (creation, upload session, storage PUT, completion, processing), the row moving from queued to
// saved and the copy removed, as the account step does it; in the same rounds curl PUTs the same
// Ogg bytes to the same service. Five rounds, alternately; ours is timed from the call to its
// return (opening the sealed copy, its digest and the row writes included), curl by its own
// "time_total". Figures: both times and the ratio ours / curl, each as minimum and median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/state/app_state.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/keep.h"
#include "app/velto_import/results.h"
#include "bench/support/measure.h"
#include "bench/support/null_storage.h"
#include "core/base/encoding.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/ogg_opus.h"
#include "platform/sealer.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_road.h"

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;
namespace vi = core::velto_import;

constexpr int kRounds = 5;
constexpr std::size_t kHourFrames = 180'000;
constexpr const char* kUser = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kRecorder = "A1B2C3D4E5F6";

std::string hour_of_frames() {
    std::string out(kHourFrames * vi::kFrameBytes, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i + 7) * 131 % 251);
    for (std::size_t f = 0; f < kHourFrames; ++f) out[f * vi::kFrameBytes] = '\x48';
    return out;
}

// A queued row of its own for each round, so that every round makes a new recording.
vi::Row row_for(int round) {
    const std::string name = "REC_2025060" + std::to_string(1 + round) + "_090000.opus";
    vi::Row r;
    r.id = vi::row_id(kUser, kRecorder, "RECORD", name);
    r.owner = kUser;
    r.mac12 = kRecorder;
    r.dir = "RECORD";
    r.name = name;
    r.take_key = "dev:" + std::string(kRecorder) + ":" + name;
    r.stamp = vi::stamp_from_name(name);
    r.state = vi::RowState::Queued;
    r.order = 1;
    r.listed_seconds = 3600;
    return r;
}

void BM_ImportUploadOfAnHourVersusCurl(benchmark::State& state) {
    test::TempDir dir("velto-bench-import-upload");
    test::FakeHttpService service;
    service.keep_bodies(false);
    test::UploadRoad road(service);
    service.on("PUT", "/sink", dev_service::ScriptedResponse{200, "", "text/plain"});
    test::FakeApp app;
    app.create_window({.label = "home"});
    auto app_state = app::state::make_app_state(core::service::Environment::Prod, dir / "data");
    app_state->api =
        std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));

    const auto ogg = vi::to_ogg_opus(hour_of_frames());
    if (!ogg) return state.SkipWithError("the hour was refused");
    const auto plain = dir / "hour.ogg";
    if (core::store::real_file_ops().write(plain, *ogg, core::store::Flush::No))
        return state.SkipWithError("the Ogg file was not written");
    const auto folder = vi::import_folder(app_state->data_folder, kUser);
    // What the recorder handed over, as the kept copy's first record names it.
    const app::velto_import::RecorderBytes recorder{ogg->size(), core::base::sha256_hex(*ogg)};

    std::vector<double> ours, curls, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto row = row_for(round);
            auto& ops = core::store::real_file_ops();
            // Each copy is sealed for its own place, as the copy pass keeps it (outside the times).
            const auto copy = *vi::kept_copy_path(folder, row.id);
            if (app::velto_import::keep_copy(copy, kUser, *ogg, recorder, platform::user_sealer()))
                return state.SkipWithError("the kept copy was not sealed");
            if (vi::Row::write_list(ops, folder / vi::kRowsFile, {row})) return state.SkipWithError("no rows written");

            const auto send_ours = [&] {
                const auto began = Clock::now();
                app::velto_import::upload_one(app, *app_state, kUser, "tok-1", row, vi::ImportTarget{}, std::nullopt,
                                              core::service::ImportChannel::RecorderBle);
                return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            };
            const auto send_curl = [&]() -> std::optional<double> {
                const auto seconds = bench::curl_transfer(
                    {"-X", "PUT", "--data-binary", "@" + plain.string(), service.base_url() + "/sink"},
                    dir / "curl-time");
                if (!seconds) return std::nullopt;
                return *seconds * 1000.0;
            };
            std::optional<double> curl_ms;
            double ours_ms = 0;
            if (round % 2 == 0) {
                ours_ms = send_ours();
                curl_ms = send_curl();
            } else {
                curl_ms = send_curl();
                ours_ms = send_ours();
            }
            if (!curl_ms) return state.SkipWithError("curl failed");
            const auto rows = vi::read_rows(ops, folder / vi::kRowsFile);
            if (!rows || rows->size() != 1 || rows->front().state != vi::RowState::Saved)
                return state.SkipWithError("the upload did not save the row");
            ours.push_back(ours_ms);
            curls.push_back(*curl_ms);
            ratios.push_back(ours_ms / *curl_ms);
        }
    }
    if (road.recordings().size() != static_cast<std::size_t>(kRounds))
        return state.SkipWithError("not every round made a recording");
    state.counters["copy_MB"] = static_cast<double>(ogg->size()) / 1e6;
    bench::describe(state, "upload of the hour's kept copy, ms", "ours_ms", ours);
    bench::describe(state, "curl PUT of the same bytes, ms", "curl_ms", curls);
    bench::describe(state, "upload / curl", "ours_x_curl", ratios);
}
BENCHMARK(BM_ImportUploadOfAnHourVersusCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
