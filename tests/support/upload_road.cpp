#include "tests/support/upload_road.h"

#include <nlohmann/json.hpp>

namespace velto::test {
namespace {

using Json = nlohmann::json;

ScriptedResponse json_answer(int status, const Json& body) { return ScriptedResponse::json(status, body.dump()); }

// The path's pieces after the leading slash.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> out;
    std::size_t at = 1;
    while (at <= path.size()) {
        const auto next = path.find('/', at);
        out.push_back(path.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return out;
}

}  // namespace

UploadRoad::UploadRoad(FakeHttpService& service) : service_(service) {
    service_.otherwise([this](const RecordedRequest& req) { return answer(req); });
}

std::vector<UploadRoad::Recording> UploadRoad::recordings() const {
    std::lock_guard lk(mu_);
    std::vector<Recording> out;
    for (const auto& [id, r] : by_id_) out.push_back(r);
    return out;
}

std::optional<UploadRoad::Recording> UploadRoad::for_client(const std::string& client_id) const {
    std::lock_guard lk(mu_);
    for (const auto& [id, r] : by_id_)
        if (r.client_id == client_id) return r;
    return std::nullopt;
}

std::size_t UploadRoad::stored_puts() const {
    std::lock_guard lk(mu_);
    return puts_;
}

void UploadRoad::refuse_creation(int status, std::string body, int times) {
    std::lock_guard lk(mu_);
    refusals_ = times;
    refusal_status_ = status;
    refusal_body_ = std::move(body);
}

void UploadRoad::slow_parts_after(std::uint32_t part, std::chrono::milliseconds delay) {
    std::lock_guard lk(mu_);
    slow_after_ = part;
    slow_delay_ = delay;
}

ScriptedResponse UploadRoad::answer(const RecordedRequest& req) {
    const auto p = pieces(req.path);
    std::lock_guard lk(mu_);
    const auto body = Json::parse(req.body, nullptr, false);
    // Storage: /store/<recording>/<part or "whole">.
    if (req.method == "PUT" && p.size() == 3 && p[0] == "store") {
        auto it = by_id_.find(p[1]);
        if (it == by_id_.end()) return json_answer(404, {{"error", "not_found"}});
        ScriptedResponse ok{200, "", ""};
        if (p[2] != "whole") {
            const auto n = static_cast<std::uint32_t>(std::stoul(p[2]));
            // A slow part does not arrive before its answer, which comes late.
            if (slow_after_ && n > slow_after_) {
                ok.delay = slow_delay_;
                ok.status = 503;
                return ok;
            }
            it->second.parts_received.push_back(n);
            ok.headers.push_back({"ETag", "\"e" + p[2] + "\""});
        }
        ++puts_;
        it->second.bytes_stored += req.body_size;
        return ok;
    }
    if (p.empty() || p[0] != "v1" || p.size() < 2 || p[1] != "recordings")
        return json_answer(404, {{"error", "not_found"}});
    if (req.method == "POST" && p.size() == 2) {
        if (refusals_ > 0) {
            --refusals_;
            return ScriptedResponse::json(refusal_status_, refusal_body_);
        }
        const std::string client = body.is_object() ? body.value("clientRecordingId", std::string()) : "";
        for (auto& [id, r] : by_id_)
            if (!client.empty() && r.client_id == client) {
                r.create_body = req.body;
                return json_answer(201, {{"id", id}, {"status", "created"}});
            }
        const std::string id = "rec-" + std::to_string(next_++);
        by_id_[id] = Recording{.id = id, .client_id = client, .create_body = req.body};
        return json_answer(201, {{"id", id}, {"status", "created"}});
    }
    auto it = by_id_.find(p[2]);
    if (it == by_id_.end()) return json_answer(404, {{"error", "recording_not_found"}});
    auto& r = it->second;
    const std::string base = service_.base_url() + "/store/" + r.id + "/";
    auto plan = [&] {
        const std::uint64_t size = part_size_[r.id];
        const auto count = static_cast<std::uint32_t>((r.byte_size + size - 1) / size);
        Json received = Json::array(), targets = Json::array();
        for (std::uint32_t n = 1; n <= count; ++n) {
            if (std::find(r.parts_received.begin(), r.parts_received.end(), n) != r.parts_received.end())
                received.push_back({{"partNumber", n}, {"etag", "e" + std::to_string(n)}});
            targets.push_back({{"partNumber", n}, {"method", "PUT"}, {"url", base + std::to_string(n)}});
        }
        return Json{{"partSizeBytes", size}, {"partCount", count}, {"received", received}, {"targets", targets}};
    };
    const std::string session = "s-" + r.id;
    if (req.method == "PATCH" && p.size() == 3) {
        if (body.is_object() && body.contains("transcriptLanguage") && body["transcriptLanguage"].is_string())
            r.language = body["transcriptLanguage"].get<std::string>();
        return json_answer(200, Json::object());
    }
    if (req.method == "POST" && p.size() == 4 && p[3] == "processing-consent") return json_answer(200, Json::object());
    if (req.method == "POST" && p.size() == 4 && p[3] == "upload-session") {
        r.byte_size = body.value("byteSize", std::uint64_t{0});
        r.parts_received.clear();
        ++r.sessions;
        Json answer{{"sessionId", session}, {"upload", {{"method", "PUT"}, {"url", base + "whole"}}}};
        if (body.contains("partSizeBytes")) {
            part_size_[r.id] = body["partSizeBytes"].get<std::uint64_t>();
            answer["parts"] = plan();
        }
        return json_answer(201, answer);
    }
    if (req.method == "GET" && p.size() == 6 && p[3] == "upload-session" && p[4] == session && p[5] == "parts") {
        if (!part_size_.contains(r.id)) return json_answer(404, {{"error", "not_found"}});
        return json_answer(200, plan());
    }
    if (req.method == "POST" && p.size() == 6 && p[3] == "upload-session" && p[4] == session && p[5] == "complete") {
        r.completed = true;
        return json_answer(200, Json::object());
    }
    if (req.method == "POST" && p.size() == 4 && p[3] == "process") {
        r.processing = true;
        return json_answer(200, {{"recordingId", r.id}});
    }
    return json_answer(404, {{"error", "not_found"}});
}

}  // namespace velto::test
