#pragma once
// The account side of the import against a scripted service: an application record signed in as
// Ann, the service's preferences (a PATCH merges its members), devices, Me and consent, and
// helpers for rows, kept copies and leaving lists in Ann's import folder. The import clock is a
// counter the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/removal.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "platform/sealer.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/upload_road.h"

namespace velto::test::import_rig {

namespace vi = core::velto_import;
inline constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kRecorder = "A1B2C3D4E5F6";

class ImportRig : public ::testing::Test {
protected:
    ImportRig() {
        state = app::state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<app::session::Session>(
            app::session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
        sign_in_ann();
        app.create_window({.label = "home"});
        app.create_window({.label = "home-notice"});
        app::velto_import::set_import_clock([this] { return now.load(); });
        app::velto_import::forget_last_look();
        app::velto_import::forget_listings();
        service.on("GET", "/v1/me/preferences", [this](const RecordedRequest&) {
            std::lock_guard lk(mu);
            return prefs_failing ? ScriptedResponse{500, "{}"} : ScriptedResponse::json(200, prefs.dump());
        });
        service.on("PATCH", "/v1/me/preferences", [this](const RecordedRequest& req) {
            std::lock_guard lk(mu);
            if (patch_failing) return ScriptedResponse{503, "{}"};
            prefs.update(nlohmann::json::parse(req.body));
            return ScriptedResponse::json(200, (patch_answer ? *patch_answer : prefs).dump());
        });
        service.on("GET", "/v1/me/devices", [this](const RecordedRequest&) {
            std::lock_guard lk(mu);
            return ScriptedResponse::json(200, devices.dump());
        });
        service.on("GET", "/v1/me", [this](const RecordedRequest&) {
            std::lock_guard lk(mu);
            return ScriptedResponse::json(200, me.dump());
        });
        service.on("GET", "/v1/me/processing-consent", [this](const RecordedRequest& req) {
            std::lock_guard lk(mu);
            const auto ws = req.header("x-mirt-workspace-id").value_or("");
            if (consent_failing.contains(ws)) return ScriptedResponse{500, "{}"};
            return ScriptedResponse::json(200, nlohmann::json{{"state", consent_state}}.dump());
        });
    }
    ~ImportRig() override { app::velto_import::set_import_clock({}); }

    void sign_in_ann() {
        EXPECT_EQ(state->session->keep_session({"tok-1", {kAnn, "ann@velto.test", "Ann"}},
                                               app::session::CheckGeneration::No, 0, std::nullopt),
                  app::session::KeepOutcome::Kept);
    }

    std::filesystem::path folder() const { return vi::import_folder(state->data_folder, kAnn); }
    void write_rows(const std::vector<vi::Row>& rows) {
        ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), folder() / "rows.json", rows));
    }
    std::vector<vi::Row> rows() const {
        auto read = vi::read_rows(core::store::real_file_ops(), folder() / "rows.json");
        return read ? *read : std::vector<vi::Row>{};
    }
    std::optional<vi::Row> row(const std::string& id) const {
        for (const auto& r : rows())
            if (r.id == id) return r;
        return std::nullopt;
    }
    void write_waiting(const std::vector<vi::Waiting>& list) {
        ASSERT_FALSE(vi::Waiting::write_list(core::store::real_file_ops(), folder() / "leaving.json", list));
    }
    std::vector<vi::Waiting> waiting() const {
        auto read = vi::read_waiting(core::store::real_file_ops(), folder() / "leaving.json");
        return read ? *read : std::vector<vi::Waiting>{};
    }
    bool answered() const {
        return vi::read_json_flag(core::store::real_file_ops(), folder() / "leaving-answered.json");
    }

    // A queued row of Ann's recorder for the file, with its number in the listing.
    static vi::Row queued_row(const std::string& name, std::uint64_t order, const std::string& dir = "RECORD") {
        vi::Row r;
        r.id = vi::row_id(kAnn, kRecorder, dir, name);
        r.owner = kAnn;
        r.mac12 = kRecorder;
        r.dir = dir;
        r.name = name;
        r.take_key = "dev:" + std::string(kRecorder) + ":" + name;
        r.stamp = vi::stamp_from_name(name);
        r.state = vi::RowState::Queued;
        r.order = order;
        r.listed_seconds = 60;
        return r;
    }
    // The recorder's bytes a copy of the audio is made of: not the copy's own bytes, so that a test
    // sees which of the two the import names.
    static app::velto_import::RecorderBytes recorder_bytes(std::string_view audio) {
        return {audio.size() + 138, vi::sha256_hex("KAF1 file of " + std::string(audio)).second};
    }
    // Seals the audio as the row's kept copy, as the copy pass keeps it.
    void keep_copy(const vi::Row& r, std::string_view audio) {
        const auto path = *vi::kept_copy_path(folder(), r.id);
        ASSERT_FALSE(app::velto_import::keep_copy(path, kAnn, audio, recorder_bytes(audio), platform::user_sealer()));
    }
    // A copy as earlier versions kept it: every record under the plain label, no recorder bytes.
    void keep_unbound_copy(const vi::Row& r, std::string_view audio) {
        const auto path = *vi::kept_copy_path(folder(), r.id);
        std::filesystem::create_directories(path.parent_path());
        auto file = core::sealed_audio::File::open(path, core::sealed_audio::File::Mode::CreateTruncate);
        ASSERT_TRUE(file);
        ASSERT_TRUE(core::sealed_audio::write_file(std::move(*file), platform::user_sealer(),
                                                   app::velto_import::import_audio_data(kAnn), audio));
    }
    bool has_copy(const vi::Row& r) const { return std::filesystem::exists(*vi::kept_copy_path(folder(), r.id)); }

    // Ann's recorder in her personal space (no workspace), or in a workspace.
    void bind_recorder(std::optional<std::string> workspace = std::nullopt, const char* serial = kRecorder) {
        std::lock_guard lk(mu);
        nlohmann::json d = {{"id", "dev-1"}, {"serial", serial}, {"usableNow", true}};
        if (workspace) {
            d["destinationWorkspaceId"] = *workspace;
            d["workspace"] = {{"personal", false}};
        }
        devices["devices"].push_back(d);
    }
    std::size_t requests_to(const std::string& method, const std::string& path) const {
        return service.requests_to(method, path).size();
    }

    FakeHttpService service;
    UploadRoad road{service};
    TempDir dir{"velto-import-account"};
    std::shared_ptr<app::state::AppState> state;
    FakeApp app;
    std::atomic<std::uint64_t> now{100'000'000};
    std::mutex mu;
    nlohmann::json prefs = nlohmann::json::object();
    std::optional<nlohmann::json> patch_answer;
    bool prefs_failing = false;
    bool patch_failing = false;
    nlohmann::json devices = {{"devices", nlohmann::json::array()}, {"across", true}};
    nlohmann::json me = {{"user", {{"id", kAnn}}}, {"capabilities", {"recordings.importChannelBle"}}};
    std::string consent_state = "active";
    std::set<std::string> consent_failing;
};

}  // namespace velto::test::import_rig
