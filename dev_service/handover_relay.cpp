#include "dev_service/handover_relay.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

#include "dev_service/json_body.h"

namespace velto::dev_service {

namespace {

using RelayJson = nlohmann::json;
constexpr std::string_view kLinksPath = "/v1/key-handover/links";
constexpr int kLongestWait = 25;
// base64url of 8,192 bytes, without padding.
constexpr std::size_t kLongestSet = (8192 * 4 + 2) / 3;

ScriptedResponse relay_json(int status, const RelayJson& body) { return ScriptedResponse::json(status, body.dump()); }
ScriptedResponse relay_error(int status, const char* code) { return relay_json(status, {{"error", code}}); }

std::string new_link_id() {
    static std::mutex mu;
    static std::random_device device;
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard lk(mu);
    std::uniform_int_distribution<int> pick(0, 61);
    std::string id;
    for (int i = 0; i < 24; ++i) id.push_back(kChars[pick(device)]);
    return id;
}

bool is_url_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

bool HandoverRelay::handles(std::string_view path) {
    return path == kLinksPath || (path.starts_with(kLinksPath) && path[kLinksPath.size()] == '/');
}

void HandoverRelay::set_enabled(bool enabled) {
    std::lock_guard lk(mu_);
    enabled_ = enabled;
    cv_.notify_all();
}

bool HandoverRelay::enabled() const {
    std::lock_guard lk(mu_);
    return enabled_;
}

void HandoverRelay::shut_down() {
    std::lock_guard lk(mu_);
    shut_down_ = true;
    cv_.notify_all();
}

std::size_t HandoverRelay::open_links() const {
    std::lock_guard lk(mu_);
    return links_.size();
}

HandoverRelay::Link* HandoverRelay::live_link(const std::string& id) {
    auto it = links_.find(id);
    if (it == links_.end()) return nullptr;
    if (std::chrono::steady_clock::now() - it->second.made >= lifetime) {
        links_.erase(it);
        return nullptr;
    }
    return &it->second;
}

ScriptedResponse HandoverRelay::wait_for(std::unique_lock<std::mutex>& lk, const std::string& id, bool reveal,
                                         int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::clamp(seconds, 0, kLongestWait));
    for (;;) {
        if (!enabled_) return relay_error(404, "key_handover_disabled");
        Link* link = live_link(id);
        if (!link) return relay_error(404, "not_found");
        const auto& value = reveal ? link->reveal : link->set;
        if (value) return relay_json(200, {{reveal ? "reveal" : "set", *value}});
        if (shut_down_ || cv_.wait_until(lk, until) == std::cv_status::timeout) {
            // One more look: the value may have come with the time-out.
            link = live_link(id);
            if (link && (reveal ? link->reveal : link->set)) continue;
            return ScriptedResponse{204, "", "application/json"};
        }
    }
}

ScriptedResponse HandoverRelay::answer(const RecordedRequest& req) {
    std::unique_lock lk(mu_);
    if (!enabled_) return relay_error(404, "key_handover_disabled");
    const std::string rest = req.path.substr(kLinksPath.size());
    if (rest.empty()) {
        if (req.method != "POST") return relay_error(405, "method_not_allowed");
        const std::string id = new_link_id();
        links_[id] = Link{std::chrono::steady_clock::now(), {}, {}};
        return relay_json(201, {{"linkId", id}, {"ttlSeconds", lifetime.count()}});
    }
    // "/<id>" or "/<id>/set" or "/<id>/reveal"
    const auto slash = rest.find('/', 1);
    const std::string id = rest.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string what = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (what.empty()) {
        if (req.method != "DELETE") return relay_error(405, "method_not_allowed");
        links_.erase(id);
        cv_.notify_all();
        return ScriptedResponse{204, "", "application/json"};
    }
    if (what != "set" && what != "reveal") return relay_error(404, "not_found");
    const bool reveal = what == "reveal";
    if (req.method == "GET") {
        int seconds = 0;
        if (auto it = req.query.find("wait"); it != req.query.end()) seconds = std::atoi(it->second.c_str());
        return wait_for(lk, id, reveal, seconds);
    }
    if (req.method != "POST") return relay_error(405, "method_not_allowed");
    Link* link = live_link(id);
    if (!link) return relay_error(404, "not_found");
    const RelayJson body = parse_within_limits(req.body);
    const char* member = reveal ? "reveal" : "set";
    if (!body.is_object() || !body.contains(member) || !body[member].is_string())
        return relay_error(400, reveal ? "expected {\"reveal\": text}" : "expected {\"set\": text}");
    const std::string value = body[member].get<std::string>();
    if (value.empty() || value.size() > kLongestSet || !is_url_text(value)) return relay_error(400, "bad_value");
    auto& slot = reveal ? link->reveal : link->set;
    if (slot) return relay_error(409, "already_set");
    slot = value;
    cv_.notify_all();
    return ScriptedResponse{201, "{}", "application/json"};
}

}  // namespace velto::dev_service
