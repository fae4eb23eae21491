#include "dev_service/recorder_service.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "dev_service/json_body.h"
#include "platform/dev_shell/index_page.h"
#include "platform/random.h"

namespace velto::dev_service {
namespace {

using Json = nlohmann::json;
using platform::dev_shell::html_escape;

constexpr int kReservationTtl = 600;
constexpr int kPollSeconds = 30;
constexpr int kLongestWait = 25;
constexpr const char* kAnn = "ann";
constexpr const char* kOther = "other";

ScriptedResponse answer_json(int status, const Json& body) {
    return ScriptedResponse::json(status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}
ScriptedResponse answer_error(int status, std::string_view code) { return answer_json(status, {{"error", code}}); }

std::string random_uuid() {
    std::array<std::byte, 16> b{};
    if (!platform::system_random().fill(b)) throw std::runtime_error("no random bytes for the development service");
    b[6] = static_cast<std::byte>((static_cast<unsigned>(b[6]) & 0x0F) | 0x40);
    b[8] = static_cast<std::byte>((static_cast<unsigned>(b[8]) & 0x3F) | 0x80);
    std::string hex;
    for (auto x : b) hex += fmt::format("{:02x}", static_cast<unsigned>(x));
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

bool is_serial(const Json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    return s.size() == 12 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool is_fingerprint_text(const Json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    return s.size() == 16 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_plain(std::string_view text) {
    return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string now_stamp() {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

std::string http_date() {
    return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

// The segment after the prefix and before the next "/", with what follows it.
std::optional<std::pair<std::string, std::string>> segment_after(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    const auto slash = path.find('/');
    const std::string id(path.substr(0, slash));
    if (id.empty()) return std::nullopt;
    return std::pair{id, slash == std::string_view::npos ? std::string() : std::string(path.substr(slash))};
}

int asked_wait(const RecordedRequest& req) {
    const auto it = req.query.find("wait");
    if (it == req.query.end()) return 0;
    return std::clamp(std::atoi(it->second.c_str()), 0, kLongestWait);
}

struct Recorder {
    std::string account;  // "ann", "other", or "" while nobody owns it
    std::optional<std::string> fingerprint;
    std::optional<std::string> key_replaced_at;
    bool removed_recently = false;
    bool takeover = false;
    bool reservations = true;
    int unavailable = 0;
    bool confirm_conflict = false;
    std::optional<std::string> workspace;
    std::string device_id;
    std::optional<Json> status;
};

struct Reservation {
    std::string serial;
    std::string install_id;
    std::chrono::steady_clock::time_point until;
};

struct MoveClientInfo {
    std::string id;
    std::string kind = "windows";
    std::string name;
};

struct MoveRequest {
    std::string id;
    std::string device_id;
    MoveClientInfo to;
    std::string holder;  // client id
    bool key_needed = false;
    std::optional<std::string> link;
    std::string state = "waiting";
};

Json device_json(const MoveClientInfo& c) {
    return {{"clientId", c.id}, {"kind", c.kind}, {"name", c.name}, {"useName", true}};
}

Json request_json(const MoveRequest& r) {
    Json out = {{"requestId", r.id}, {"deviceId", r.device_id}, {"to", device_json(r.to)}, {"keyNeeded", r.key_needed}};
    if (r.link) out["handoverLinkId"] = *r.link;
    return out;
}

std::optional<MoveClientInfo> client_of(const Json& body) {
    const Json client = body.is_object() ? body.value("client", Json()) : Json();
    if (!client.is_object() || !client.value("id", Json()).is_string()) return std::nullopt;
    MoveClientInfo info;
    info.id = client["id"].get<std::string>();
    if (!is_plain(info.id)) return std::nullopt;
    info.kind = client.value("kind", std::string("windows"));
    info.name = client.value("name", std::string());
    return info;
}

}  // namespace

struct RecorderService::State {
    mutable std::mutex mu;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Recorder> register_;  // by serial
    std::map<std::string, Reservation> reservations;
    Json capabilities = Json::array({"recorder.connectOnComputer", "recordings.importChannelBle"});
    // The move service: clients seen, who holds each device's key, the requests.
    std::map<std::string, MoveClientInfo> clients;
    std::map<std::string, std::string> holders;  // device id -> client id
    std::map<std::string, MoveRequest> requests;

    Recorder* by_device(const std::string& device_id) {
        for (auto& [serial, r] : register_)
            if (r.device_id == device_id) return &r;
        return nullptr;
    }
    Recorder& entry(const std::string& serial) {
        auto& r = register_[serial];
        if (r.device_id.empty()) r.device_id = "device-" + serial;
        return r;
    }
    // Waits (the lock held by `lk`) until the condition holds, the wait is over or the service ends.
    template <class F>
    void wait_for(std::unique_lock<std::mutex>& lk, int seconds, F done) {
        changed.wait_for(lk, std::chrono::seconds(seconds), [&] { return stopping || done(); });
    }
};

RecorderService::RecorderService(std::function<bool(const RecordedRequest&)> signed_in,
                                 std::function<bool(const RecordedRequest&)> own_request)
    : signed_in_(std::move(signed_in)), own_request_(std::move(own_request)), state_(std::make_unique<State>()) {}

RecorderService::~RecorderService() { stop_waits(); }

void RecorderService::stop_waits() {
    std::lock_guard lk(state_->mu);
    state_->stopping = true;
    state_->changed.notify_all();
}

std::string RecorderService::capabilities_json() const {
    std::lock_guard lk(state_->mu);
    return state_->capabilities.dump();
}

bool RecorderService::set_capabilities(const std::string& json_array) {
    const Json value = Json::parse(json_array, nullptr, false);
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); }))
        return false;
    std::lock_guard lk(state_->mu);
    state_->capabilities = value;
    return true;
}

Json RecorderService::world() const {
    std::lock_guard lk(state_->mu);
    Json recorders = Json::object();
    for (const auto& [serial, r] : state_->register_) {
        recorders[serial] = {{"account", r.account},
                             {"fingerprint", r.fingerprint ? Json(*r.fingerprint) : Json()},
                             {"keyReplacedAt", r.key_replaced_at ? Json(*r.key_replaced_at) : Json()},
                             {"removedRecently", r.removed_recently},
                             {"takeover", r.takeover},
                             {"reservations", r.reservations},
                             {"workspace", r.workspace ? Json(*r.workspace) : Json()},
                             {"deviceId", r.device_id},
                             {"status", r.status.value_or(Json())}};
    }
    Json clients = Json::object();
    for (const auto& [id, c] : state_->clients) clients[id] = {{"kind", c.kind}, {"name", c.name}};
    return {{"recorders", recorders}, {"clients", clients}, {"holders", state_->holders}};
}

bool RecorderService::restore(const Json& world) {
    std::map<std::string, Recorder> recorders;
    std::map<std::string, MoveClientInfo> clients;
    std::map<std::string, std::string> holders;
    const auto text_or_none = [](const Json& j) -> std::optional<std::string> {
        if (j.is_null()) return std::nullopt;
        return j.get<std::string>();
    };
    try {
        for (const auto& [serial, j] : world.at("recorders").items()) {
            if (!is_serial(serial)) return false;
            Recorder r;
            r.account = j.at("account").get<std::string>();
            r.fingerprint = text_or_none(j.at("fingerprint"));
            r.key_replaced_at = text_or_none(j.at("keyReplacedAt"));
            r.removed_recently = j.at("removedRecently").get<bool>();
            r.takeover = j.at("takeover").get<bool>();
            r.reservations = j.at("reservations").get<bool>();
            r.workspace = text_or_none(j.at("workspace"));
            r.device_id = j.at("deviceId").get<std::string>();
            if (!j.at("status").is_null()) r.status = j["status"];
            recorders[serial] = std::move(r);
        }
        for (const auto& [id, j] : world.at("clients").items())
            clients[id] = MoveClientInfo{id, j.at("kind").get<std::string>(), j.at("name").get<std::string>()};
        holders = world.at("holders").get<std::map<std::string, std::string>>();
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard lk(state_->mu);
    state_->register_ = std::move(recorders);
    state_->clients = std::move(clients);
    state_->holders = std::move(holders);
    return true;
}

namespace {
// Who holds the device's key, as the register shows it: "PC-A (windows)", or "nobody".
std::string held_by(const RecorderService::State& s, const std::string& device_id) {
    const auto holder = s.holders.find(device_id);
    if (holder == s.holders.end()) return "nobody";
    const auto client = s.clients.find(holder->second);
    if (client == s.clients.end()) return holder->second;
    return fmt::format("{} ({})", client->second.name.empty() ? client->second.id : client->second.name,
                       client->second.kind);
}

// The set-up reservations that stand now, by serial.
std::string reservations_line(const RecorderService::State& s) {
    std::string serials;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, r] : s.reservations) {
        if (r.until <= now) continue;
        serials += (serials.empty() ? "" : " ") + ("<code>" + html_escape(r.serial) + "</code>");
    }
    return "<p id=\"reservations\">Set-up reservations: " + (serials.empty() ? std::string("none") : serials) +
           "</p>\n";
}
}  // namespace

std::string RecorderService::register_section() const {
    std::lock_guard lk(state_->mu);
    std::string body = "<h2>Recorders</h2>\n";
    if (state_->register_.empty())
        return body +
               "<p id=\"recorders\">No recorder is registered. Script one with <code>POST /dev/recorders</code> "
               "{\"serial\", \"account\": \"ann\" or \"other\", ...}.</p>\n" +
               reservations_line(*state_);
    body +=
        "<table id=\"recorders\"><tr><th>serial</th><th>account</th><th>key fingerprint</th><th>key replaced "
        "at</th><th>removed recently</th><th>take-over offered</th><th>device</th><th>held by</th>"
        "<th>status</th></tr>\n";
    for (const auto& [serial, r] : state_->register_) {
        const std::string account = r.account == kAnn     ? std::string(kPersonName)
                                    : r.account == kOther ? "another account"
                                                          : "nobody";
        body += fmt::format(
            "<tr class=\"recorder\"><td><code>{}</code></td><td>{}</td><td>{}</td><td>{}</td>"
            "<td>{}</td><td>{}</td><td><code>{}</code></td><td class=\"holder\">{}</td><td class=\"status\">{}</td>"
            "</tr>\n",
            html_escape(serial), html_escape(account),
            r.fingerprint ? "<code>" + html_escape(*r.fingerprint) + "</code>" : std::string(),
            html_escape(r.key_replaced_at.value_or("")), r.removed_recently ? "yes" : "no", r.takeover ? "yes" : "no",
            html_escape(r.device_id), html_escape(held_by(*state_, r.device_id)),
            !r.status                             ? std::string("none")
            : r.status->value("connected", false) ? "connected"
                                                  : "not connected");
    }
    body += "</table>\n";
    return body + reservations_line(*state_);
}

std::size_t RecorderService::register_size() const {
    std::lock_guard lk(state_->mu);
    return state_->register_.size();
}

void RecorderService::set_imported_files(std::function<std::string(const std::string& serial)> answer) {
    imported_files_ = std::move(answer);
}

void RecorderService::set_owned_elsewhere(std::function<bool(const std::string& serial)> owned_elsewhere) {
    owned_elsewhere_ = std::move(owned_elsewhere);
}

std::optional<ScriptedResponse> RecorderService::answer(const RecordedRequest& req) {
    auto out = route(req);
    // The service's clock, as the set-up reads the age of a replaced key by it.
    if (out) out->headers.push_back({"Date", http_date()});
    return out;
}

bool RecorderService::handles(std::string_view path) {
    return path.starts_with("/v1/devices/") || path == "/v1/me/devices" || path.starts_with("/v1/velto-move/") ||
           path == "/dev/recorders";
}

std::optional<ScriptedResponse> RecorderService::route(const RecordedRequest& req) {
    if (!handles(req.path)) return std::nullopt;
    const Json body = parse_within_limits(req.body);
    auto& s = *state_;

    if (req.path == "/dev/recorders") {
        if (req.method != "POST") return answer_error(405, "method_not_allowed");
        if (!own_request_(req) || !body.is_object() || !is_serial(body.value("serial", Json())))
            return answer_error(400,
                                "expected {\"serial\": 12 upper-case hex digits, \"account\": \"ann\" or \"other\"}");
        const std::string account = body.value("account", std::string(kAnn));
        if (account != kAnn && account != kOther && !account.empty())
            return answer_error(400, "expected \"account\": \"ann\", \"other\" or \"\"");
        const Json fingerprint = body.value("fingerprint", Json());
        if (!fingerprint.is_null() && !is_fingerprint_text(fingerprint))
            return answer_error(400, "expected \"fingerprint\": 16 lower-case hex digits");
        const Json workspace = body.value("workspace", Json());
        if (!workspace.is_null() && !(workspace.is_string() && is_plain(workspace.get<std::string>())))
            return answer_error(400, "expected \"workspace\": a plain id");
        std::lock_guard lk(s.mu);
        auto& r = s.entry(body["serial"].get<std::string>());
        r.account = account;
        r.fingerprint = fingerprint.is_null() ? std::nullopt : std::optional(fingerprint.get<std::string>());
        const Json replaced = body.value("keyReplacedAt", Json());
        r.key_replaced_at = replaced.is_string() ? std::optional(replaced.get<std::string>()) : std::nullopt;
        r.removed_recently = body.value("removedRecently", false);
        r.takeover = body.value("takeover", false);
        r.reservations = body.value("reservations", true);
        r.unavailable = std::max(0, body.value("unavailable", 0));
        r.confirm_conflict = body.value("confirmConflict", false);
        r.workspace = workspace.is_null() ? std::nullopt : std::optional(workspace.get<std::string>());
        return answer_json(200, {{"ok", true}, {"deviceId", r.device_id}});
    }

    // Who asks: the development person's session, or a developer identity.
    std::string who;
    if (const auto dev = req.header("x-mirt-dev-user"); dev && !dev->empty())
        who = *dev == kPersonEmail ? kAnn : kOther;
    else if (signed_in_(req))
        who = kAnn;
    else
        return answer_error(401, "unauthorized");

    // A recorder the register meets for the first time may be another person's: asked outside the
    // lock, since the answer is read from files.
    if (owned_elsewhere_ && body.is_object() && is_serial(body.value("serial", Json()))) {
        const std::string serial = body["serial"].get<std::string>();
        bool known = false;
        {
            std::lock_guard lk(s.mu);
            known = s.register_.contains(serial);
        }
        if (!known && owned_elsewhere_(serial)) {
            std::lock_guard lk(s.mu);
            if (!s.register_.contains(serial)) {
                auto& r = s.entry(serial);
                r.account = kOther;
                r.takeover = true;
            }
        }
    }

    if (req.path == "/v1/devices/claim-check" && req.method == "POST") {
        if (!body.is_object() || !is_serial(body.value("serial", Json())) ||
            !body.value("installId", Json()).is_string())
            return answer_error(400, "invalid_request");
        std::lock_guard lk(s.mu);
        const auto it = s.register_.find(body["serial"].get<std::string>());
        if (it == s.register_.end() || it->second.account.empty()) {
            Json out = {{"state", "new"}};
            if (it != s.register_.end() && it->second.removed_recently) out["removedRecently"] = true;
            return answer_json(200, out);
        }
        const auto& r = it->second;
        if (r.account != who) {
            Json out = {{"state", "taken"}};
            if (r.takeover) out["takeover"] = true;
            return answer_json(200, out);
        }
        Json out = {{"state", "mine"}, {"ownerKeyFingerprint", r.fingerprint ? Json(*r.fingerprint) : Json()}};
        if (r.key_replaced_at) out["keyReplacedAt"] = *r.key_replaced_at;
        return answer_json(200, out);
    }

    if (req.path == "/v1/devices/setup-reservations" && req.method == "POST") {
        if (!body.is_object() || !is_serial(body.value("serial", Json())) ||
            !body.value("installId", Json()).is_string())
            return answer_error(400, "invalid_request");
        const std::string serial = body["serial"].get<std::string>();
        std::lock_guard lk(s.mu);
        auto& r = s.entry(serial);
        if (!r.reservations) return answer_error(403, "device_setup_reservations_disabled");
        if (r.unavailable > 0) {
            --r.unavailable;
            return answer_error(503, "unavailable");
        }
        if (!r.account.empty() && r.account != who && !r.takeover) return answer_error(409, "device_taken");
        // A new reservation of the same install for the same recorder extends it: the earlier one goes.
        std::erase_if(s.reservations, [&](const auto& held) {
            return held.second.serial == serial && held.second.install_id == body["installId"].get<std::string>();
        });
        const std::string id = random_uuid();
        s.reservations[id] = {serial, body["installId"].get<std::string>(),
                              std::chrono::steady_clock::now() + std::chrono::seconds(kReservationTtl)};
        return answer_json(
            201, {{"reservationId", id}, {"ttlSeconds", kReservationTtl}, {"removedRecently", r.removed_recently}});
    }

    if (const auto id = segment_after(req.path, "/v1/devices/setup-reservations/");
        id && id->second.empty() && req.method == "DELETE") {
        std::lock_guard lk(s.mu);
        const auto it = s.reservations.find(id->first);
        if (it == s.reservations.end() || !body.is_object() || body.value("installId", Json()) != it->second.install_id)
            return answer_json(404, {{"error", "reservation_not_found"}, {"removed", false}});
        s.reservations.erase(it);
        return answer_json(200, {{"removed", true}});
    }

    if (req.path == "/v1/devices/new/confirm" && req.method == "POST") {
        if (!body.is_object() || !is_serial(body.value("serial", Json())) ||
            !is_fingerprint_text(body.value("ownerKeyFingerprint", Json())))
            return answer_error(400, "invalid_request");
        const std::string serial = body["serial"].get<std::string>();
        const std::string fingerprint = body["ownerKeyFingerprint"].get<std::string>();
        std::lock_guard lk(s.mu);
        auto& r = s.entry(serial);
        if (r.confirm_conflict) {
            r.confirm_conflict = false;
            return answer_error(409, "owner_key_mismatch");
        }
        if (r.workspace && req.header("x-mirt-workspace-id") != r.workspace)
            return answer_error(404, "device_not_found");
        if (body.contains("reservationId")) {
            const auto it = s.reservations.find(body.value("reservationId", std::string()));
            if (it == s.reservations.end() || it->second.serial != serial ||
                body.value("installId", Json()) != it->second.install_id)
                return answer_error(409, "reservation_mismatch");
            s.reservations.erase(it);
        }
        const bool takeover = body.value("takeover", false) == true;
        const bool erased = body.value("erasedOwn", false) == true;
        if (!r.account.empty() && r.account != who && !(takeover && r.takeover))
            return answer_error(403, "device_taken");
        if (r.account == who && r.fingerprint && *r.fingerprint != fingerprint && !erased && !takeover)
            return answer_error(409, "owner_key_mismatch");
        if (r.fingerprint && *r.fingerprint != fingerprint) r.key_replaced_at = now_stamp();
        r.account = who;
        r.fingerprint = fingerprint;
        r.takeover = false;
        r.removed_recently = false;
        return answer_json(200, {{"serial", serial}, {"ownerKeyFingerprint", fingerprint}});
    }

    if (req.path == "/v1/me/devices" && req.method == "GET") {
        const bool across = req.query.contains("across") && req.query.at("across") == "1";
        std::lock_guard lk(s.mu);
        Json devices = Json::array();
        for (const auto& [serial, r] : s.register_) {
            if (r.account != who) continue;
            if (!across && r.workspace) continue;
            Json d = {{"id", r.device_id},
                      {"serial", serial},
                      {"ownerKeyFingerprint", r.fingerprint ? Json(*r.fingerprint) : Json()},
                      {"usableNow", true}};
            if (r.workspace) d["destinationWorkspaceId"] = *r.workspace;
            devices.push_back(std::move(d));
        }
        Json out = {{"devices", devices}};
        if (across) out["across"] = true;
        return answer_json(200, out);
    }

    if (const auto id = segment_after(req.path, "/v1/devices/");
        id && id->second == "/imported-files" && req.method == "GET") {
        std::string serial;
        {
            std::lock_guard lk(s.mu);
            Recorder* r = s.by_device(id->first);
            if (!r || r->account != who || !imported_files_) return answer_error(404, "device_not_found");
            for (const auto& [known, entry] : s.register_)
                if (&entry == r) serial = known;
        }
        return answer_json(200, Json::parse(imported_files_(serial)));
    }

    if (const auto id = segment_after(req.path, "/v1/devices/"); id && id->second == "/status" && req.method == "PUT") {
        // The status is kept in the world four levels down (the world, the register's part, its
        // recorders, the recorder): parsed with the limit it reads back with.
        const Json status = parse_kept_at(req.body, 5);
        if (!status.is_object() || !status.value("connected", Json()).is_boolean())
            return answer_error(400, "invalid_request");
        std::lock_guard lk(s.mu);
        Recorder* r = s.by_device(id->first);
        if (!r || r->account != who) return answer_error(404, "device_not_found");
        r->status = status;
        return answer_json(200, {{"ok", true}});
    }

    // ---- The move service ----
    if (req.path == "/v1/velto-move/presence" && req.method == "POST") {
        const auto client = client_of(body);
        if (!client || !body.value("veltos", Json()).is_array()) return answer_error(400, "invalid_request");
        std::lock_guard lk(s.mu);
        s.clients[client->id] = *client;
        Json veltos = Json::array();
        for (const auto& v : body["veltos"]) {
            if (!v.is_object() || !v.value("deviceId", Json()).is_string()) return answer_error(400, "invalid_request");
            const std::string device = v["deviceId"].get<std::string>();
            // The holder is the client whose report said connected last (or to whom the holder let
            // go); a key seen working counts while nobody holds the recorder, and a client that
            // reports no key at all holds nothing.
            const bool has_key = v.value("hasKey", false) == true;
            const bool no_key = !has_key && !v.contains("keyFingerprint");
            if (v.value("connected", false) == true || (has_key && !s.holders.contains(device)))
                s.holders[device] = client->id;
            else if (no_key && s.holders.contains(device) && s.holders[device] == client->id)
                s.holders.erase(device);
            Json item = {{"deviceId", device}};
            const auto holder = s.holders.find(device);
            if (holder == s.holders.end()) {
                item["where"] = "nowhere";
            } else if (holder->second == client->id) {
                item["where"] = "here";
            } else {
                item["where"] = "elsewhere";
                item["holder"] = device_json(s.clients[holder->second]);
            }
            for (const auto& [rid, r] : s.requests)
                if (r.device_id == device && r.state == "waiting" && r.holder == client->id)
                    item["request"] = request_json(r);
            if (const Recorder* rec = s.by_device(device); rec && rec->fingerprint) {
                item["ownerKeyFingerprint"] = *rec->fingerprint;
                if (v.contains("keyFingerprint")) item["keyCurrent"] = v["keyFingerprint"] == *rec->fingerprint;
            }
            veltos.push_back(std::move(item));
        }
        s.changed.notify_all();
        return answer_json(200, {{"veltos", veltos}, {"pollSeconds", kPollSeconds}});
    }

    if (req.path == "/v1/velto-move/presence" && req.method == "DELETE") {
        if (!body.is_object() || !body.value("clientId", Json()).is_string())
            return answer_error(400, "invalid_request");
        const std::string id = body["clientId"].get<std::string>();
        std::lock_guard lk(s.mu);
        s.clients.erase(id);
        std::erase_if(s.holders, [&](const auto& h) { return h.second == id; });
        return answer_json(200, {{"removed", true}});
    }

    if (req.path == "/v1/velto-move/requests" && req.method == "POST") {
        const auto client = client_of(body);
        if (!client || !body.value("deviceId", Json()).is_string() || !body.value("hasKey", Json()).is_boolean())
            return answer_error(400, "invalid_request");
        std::lock_guard lk(s.mu);
        s.clients[client->id] = *client;
        MoveRequest r;
        r.device_id = body["deviceId"].get<std::string>();
        const auto holder = s.holders.find(r.device_id);
        if (holder == s.holders.end()) return answer_error(409, "no_holder");
        if (holder->second == client->id) return answer_error(409, "already_here");
        r.key_needed = !body["hasKey"].get<bool>();
        if (body.contains("handoverLinkId") && body["handoverLinkId"].is_string())
            r.link = body["handoverLinkId"].get<std::string>();
        if (r.key_needed && !r.link) return answer_error(409, "key_handover_unavailable");
        r.id = random_uuid();
        r.to = *client;
        r.holder = holder->second;
        s.requests[r.id] = r;
        s.changed.notify_all();
        return answer_json(201,
                           {{"state", "waiting"}, {"requestId", r.id}, {"holder", device_json(s.clients[r.holder])}});
    }

    if (req.path == "/v1/velto-move/inbox" && req.method == "GET") {
        const auto it = req.query.find("clientId");
        if (it == req.query.end() || !is_plain(it->second)) return answer_error(400, "invalid_request");
        const std::string client = it->second;
        std::unique_lock lk(s.mu);
        const auto waiting = [&]() -> const MoveRequest* {
            for (const auto& [rid, r] : s.requests)
                if (r.holder == client && r.state == "waiting") return &r;
            return nullptr;
        };
        s.wait_for(lk, asked_wait(req), [&] { return waiting() != nullptr; });
        const MoveRequest* r = waiting();
        return answer_json(200, {{"request", r ? request_json(*r) : Json()}});
    }

    if (const auto id = segment_after(req.path, "/v1/velto-move/requests/")) {
        std::unique_lock lk(s.mu);
        if (!s.requests.contains(id->first)) return answer_error(404, "request_gone");
        if (id->second.empty() && req.method == "GET") {
            s.wait_for(lk, asked_wait(req), [&] { return s.requests.at(id->first).state != "waiting"; });
            const auto& r = s.requests.at(id->first);
            return answer_json(200, {{"state", r.state}, {"requestId", r.id}});
        }
        if (id->second.empty() && req.method == "DELETE") {
            s.requests.at(id->first).state = "cancelled";
            s.changed.notify_all();
            return answer_json(200, {{"state", "cancelled"}});
        }
        if (id->second == "/answer" && req.method == "POST") {
            auto& r = s.requests.at(id->first);
            if (!body.is_object() || body.value("answer", Json()) != "released" ||
                body.value("clientId", Json()) != r.holder)
                return answer_error(400, "invalid_request");
            if (r.state != "waiting") return answer_error(409, "request_not_waiting");
            r.state = "released";
            s.holders[r.device_id] = r.to.id;
            s.changed.notify_all();
            return answer_json(200, {{"state", "released"}});
        }
    }
    return answer_error(404, "not_found");
}

}  // namespace velto::dev_service
