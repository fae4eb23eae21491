#include "dev_service/dev_service.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "dev_service/service_state.h"
#include "dev_service/transcriber.h"
#include "platform/file.h"
#include "platform/sim/recorder.h"
#include "platform/tree_removal.h"

namespace velto::dev_service {
namespace {

constexpr std::size_t kRequestsKept = 500;

// The person's recent notes beside those uploaded (newest first).
constexpr const char* kCannedNotes = R"([
    {"id": "3f2b8c1e-5d4a-4e7b-9c6d-1a2b3c4d5e6f", "title": "Weekly planning", "createdAt": "2026-01-05T09:00:00Z"},
    {"id": "8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d", "title": "Call with Lee & Sam", "createdAt": "2026-01-02T15:30:00Z"},
    {"id": "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f", "title": null, "createdAt": "2025-12-18T11:00:00Z"}
])";

// The folder is the person's alone (0700), and so is what an earlier run left in it (nobody else may
// read, write or enter it): the notes' audio and the world are nobody else's to read.
void make_private(const std::filesystem::path& folder) {
    (void)platform::create_private_folder(folder, platform::PrivateInside::Yes);
}

}  // namespace

DevService::DevService(DevServiceOptions options)
    : loopback_(std::make_unique<LoopbackService>(options.port, kUploadBodyLimit)),
      web_(std::make_unique<LoopbackService>(options.web_port, kUploadBodyLimit)),
      state_(std::make_shared<State>()) {
    auto s = state_;
    s->base = loopback_->base_url();
    s->web_base = web_->base_url();
    if (options.speech_model) s->transcriber = engine_transcriber(*options.speech_model, options.speech_processors);
    s->options = std::move(options);
    s->own_token = random_hex(16);
    s->crash_key = random_hex(16);
    if (s->options.folder) {
        s->folder = *s->options.folder;
    } else {
        std::error_code ec;
        s->folder = std::filesystem::temp_directory_path(ec) / ("velto-dev-service-" + random_hex(6));
        s->own_folder = true;
    }
    make_private(s->folder);
    // The token as a header line for the person's own curl (-H @file): in the service's folder,
    // which is theirs alone, and never in a command line another user can read.
    s->token_header = s->folder / fmt::format("dev-token-{}.header", s->base.substr(s->base.rfind(':') + 1));
    if (auto written =
            core::base::write_file_atomic(s->token_header, std::string(kTokenHeader) + ": " + s->own_token + "\n");
        !written)
        std::fprintf(stderr, "velto_dev_service: %s\n", written.error().c_str());
    // Both ports are the service's by now: a fresh start removes only its own world.
    if (s->options.fresh_world && s->options.world_file) (void)platform::remove_entry(*s->options.world_file);
    RecordingsOptions recordings{s->folder / "recordings", s->base, nullptr, s->options.processing_time, nullptr};
    // The state owns the recordings: their callbacks hold it by its address, not by a count.
    State* const raw = s.get();
    recordings.note = [raw](std::string text) {
        std::lock_guard lk(raw->mu);
        raw->note(std::move(text));
    };
    recordings.language = [raw] {
        std::lock_guard lk(raw->mu);
        const auto language = raw->preferences.find("appLanguage");
        return language != raw->preferences.end() && language->is_string() ? language->get<std::string>()
                                                                           : std::string("en");
    };
    if (s->transcriber)
        recordings.transcribe = [raw](const std::string& wav, const std::string& language) {
            std::lock_guard speech(raw->speech_mu);
            return raw->transcriber->transcribe(std::vector<std::uint8_t>(wav.begin(), wav.end()), language);
        };
    s->recordings = std::make_unique<Recordings>(std::move(recordings));
    s->recordings->set_canned(kCannedNotes);
    // The recorder service's checks see the state without owning it (it lives inside the state).
    const SharedState unowned(SharedState(), raw);
    s->recorders =
        std::make_unique<RecorderService>([unowned](const RecordedRequest& req) { return !refused(unowned, req); },
                                          [unowned](const RecordedRequest& req) { return own_caller(unowned, req); });
    // The simulated recorders the PCs of this machine meet: one placed as someone else's is another
    // account's in the register, as the web service knows every recorder's owner.
    if (s->options.sim_recorders) {
        auto sim = std::make_shared<platform::sim::SimRecorders>(*s->options.sim_recorders);
        s->recorders->set_owned_elsewhere([sim](const std::string& serial) {
            const auto found = sim->find(serial);
            return found && found->other_owner;
        });
    }
    // What the account holds of a recorder's files, with the account's remove-once-saved switch.
    s->recorders->set_imported_files([unowned](const std::string& serial) {
        Json held = Json::parse(unowned->recordings->imported_files(serial));
        std::lock_guard lk(unowned->mu);
        const Json& prefs = unowned->preferences;
        held["veltoRemoveOnceSaved"] =
            prefs.is_object() && prefs.contains("veltoRemoveOnceSaved") && prefs["veltoRemoveOnceSaved"].is_boolean()
                ? prefs["veltoRemoveOnceSaved"]
                : Json();
        return held.dump();
    });
    if (s->options.world_file) open_world(*s, *s->options.world_file);
    auto& l = *loopback_;
    // The handlers read the bodies; the record holds the last requests only, as it runs for hours.
    l.keep_bodies(true);
    l.keep_body_head(kBodyShown);
    l.keep_last(kRequestsKept);

    // Every route is entered in the one table with its gate (route_gate.h), which is checked before
    // its handler runs: an exact path, or a pattern tried in order for a request that names none.
    const RouteTable table{l, s, unowned, std::make_shared<ExactRoutes>()};
    add_dev_controls(table);
    add_sign_in_routes(table);
    add_account_routes(table);
    add_recorder_routes(table);
    add_meeting_routes(table);
    // The web application's pages go by the last pattern: a GET that no route before names.
    add_web_app_routes(table);
    l.otherwise([s](const RecordedRequest& req) { return pattern_answer(s, req); });
    // Every request's head passes its route's gate before its body is read, at both origins: a
    // refused request costs the service its head, whatever body it announces.
    const auto gate = [s, exact = table.exact](const RecordedRequest& head) { return head_refusal(s, *exact, head); };
    l.gate_heads(gate);
    web_->gate_heads(gate);

    // The web origin: the web application's pages at its root, and the service's routes beside them,
    // so that its pages reach the API on their own origin with the web session's cookie.
    web_->keep_last(1);
    web_->otherwise([s, &l](const RecordedRequest& req) {
        if (req.method == "GET" && req.path == "/")
            return own_host(s, req) ? redirect("/notes") : error_answer(403, "not_this_service");
        return l.route(req);
    });

    // The world is written once it may have changed (a request that is not a read and that no gate
    // refused, or a note of what the service did), at most twice a second, and only when it differs
    // from the last one written: an idle service never serialises it.
    l.after_each([raw](const RecordedRequest& req, const ScriptedResponse& answer) {
        if (req.method == "GET" || req.method == "HEAD") return;
        if (answer.status == 401 || answer.status == 403 || answer.status == 404 || answer.status == 413) return;
        std::lock_guard lk(raw->mu);
        raw->touched();
    });
    if (s->keeps_world) keeper_ = std::thread([raw] { keep_world_while_running(*raw); });
}

DevService::~DevService() {
    // No handler runs once the servers stopped (the long polls of the relay and of the move service
    // answer at once); then the transcriptions are waited for, and the world is written once more.
    state_->relay.shut_down();
    state_->recorders->stop_waits();
    web_->stop();
    loopback_->stop();
    if (keeper_.joinable()) {
        {
            std::lock_guard lk(state_->mu);
            state_->ending = true;
        }
        state_->keeper_wake.notify_all();
        keeper_.join();
        (void)keep_world(*state_, *state_->options.world_file);
    }
    state_->recordings.reset();
    (void)platform::remove_entry(state_->token_header);
    if (state_->own_folder) (void)platform::remove_tree_entries(state_->folder);
}

void DevService::said(std::string words) {
    std::lock_guard lk(state_->mu);
    state_->words.add({std::move(words), {}, said_now()});
}

std::string DevService::issue_session() const {
    std::lock_guard lk(state_->mu);
    return state_->issue_session();
}

const std::string& DevService::own_token() const { return state_->own_token; }

std::filesystem::path DevService::token_header_file() const { return state_->token_header; }

std::string DevService::crash_dsn() const {
    return fmt::format("http://{}@{}/1", state_->crash_key, state_->base.substr(std::string_view("http://").size()));
}

std::vector<GatedRoute> DevService::routes() const { return state_->table; }

void DevService::request_deletion(bool requested) {
    std::lock_guard lk(state_->mu);
    state_->deletion_requested = requested;
}

}  // namespace velto::dev_service
