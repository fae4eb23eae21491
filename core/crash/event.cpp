#include "core/crash/event.h"

namespace velto::core::crash {
namespace {

using nlohmann::json;

template <class T>
void put(json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}
template <class T>
void put(json& j, const char* key, const std::vector<T>& v) {
    if (!v.empty()) j[key] = v;
}
template <class K, class V>
void put(json& j, const char* key, const std::map<K, V>& v) {
    if (!v.empty()) j[key] = v;
}

template <class T>
void get(const json& j, const char* key, std::optional<T>& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}
template <class T>
void get(const json& j, const char* key, std::vector<T>& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<std::vector<T>>();
}
template <class K, class V>
void get(const json& j, const char* key, std::map<K, V>& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<std::map<K, V>>();
}

json frame_json(const Frame& f) {
    json j = json::object();
    put(j, "function", f.function);
    put(j, "symbol", f.symbol);
    put(j, "module", f.module);
    put(j, "package", f.package);
    put(j, "filename", f.filename);
    put(j, "abs_path", f.abs_path);
    put(j, "lineno", f.lineno);
    put(j, "colno", f.colno);
    put(j, "pre_context", f.pre_context);
    put(j, "context_line", f.context_line);
    put(j, "post_context", f.post_context);
    put(j, "in_app", f.in_app);
    put(j, "vars", f.vars);
    put(j, "instruction_addr", f.instruction_addr);
    put(j, "symbol_addr", f.symbol_addr);
    put(j, "image_addr", f.image_addr);
    return j;
}

Frame frame_from(const json& j) {
    Frame f;
    get(j, "function", f.function);
    get(j, "symbol", f.symbol);
    get(j, "module", f.module);
    get(j, "package", f.package);
    get(j, "filename", f.filename);
    get(j, "abs_path", f.abs_path);
    get(j, "lineno", f.lineno);
    get(j, "colno", f.colno);
    get(j, "pre_context", f.pre_context);
    get(j, "context_line", f.context_line);
    get(j, "post_context", f.post_context);
    get(j, "in_app", f.in_app);
    get(j, "vars", f.vars);
    get(j, "instruction_addr", f.instruction_addr);
    get(j, "symbol_addr", f.symbol_addr);
    get(j, "image_addr", f.image_addr);
    return f;
}

json stacktrace_json(const Stacktrace& s) {
    json j = json::object();
    j["frames"] = json::array();
    for (const auto& f : s.frames) j["frames"].push_back(frame_json(f));
    if (s.frames_omitted) j["frames_omitted"] = {s.frames_omitted->first, s.frames_omitted->second};
    put(j, "registers", s.registers);
    return j;
}

Stacktrace stacktrace_from(const json& j) {
    Stacktrace s;
    if (auto it = j.find("frames"); it != j.end() && !it->is_null())
        for (const auto& f : it->get_ref<const json::array_t&>()) s.frames.push_back(frame_from(f));
    if (auto it = j.find("frames_omitted"); it != j.end() && !it->is_null())
        s.frames_omitted = std::make_pair(it->at(0).get<std::uint64_t>(), it->at(1).get<std::uint64_t>());
    get(j, "registers", s.registers);
    return s;
}

void put_trace(json& j, const char* key, const std::optional<Stacktrace>& s) {
    if (s) j[key] = stacktrace_json(*s);
}
void get_trace(const json& j, const char* key, std::optional<Stacktrace>& out) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = stacktrace_from(*it);
}

// {"values": [...]} or a plain list.
const json* values_of(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    if (it->is_object()) {
        auto v = it->find("values");
        return v == it->end() ? nullptr : &*v;
    }
    return &*it;
}

}  // namespace

nlohmann::json to_json(const Event& e) {
    json j = json::object();
    j["event_id"] = e.event_id;
    j["level"] = e.level;
    j["platform"] = e.platform;
    j["timestamp"] = e.timestamp;
    put(j, "release", e.release);
    put(j, "dist", e.dist);
    put(j, "environment", e.environment);
    put(j, "template", e.template_info);
    put(j, "sdk", e.sdk);
    put(j, "user", e.user);
    put(j, "server_name", e.server_name);
    put(j, "request", e.request);
    if (!e.breadcrumbs.empty()) j["breadcrumbs"] = {{"values", e.breadcrumbs}};
    if (!e.exceptions.empty()) {
        json values = json::array();
        for (const auto& x : e.exceptions) {
            json xj = json::object();
            xj["type"] = x.type;
            put(xj, "value", x.value);
            put(xj, "module", x.module);
            put(xj, "mechanism", x.mechanism);
            put(xj, "thread_id", x.thread_id);
            put_trace(xj, "stacktrace", x.stacktrace);
            put_trace(xj, "raw_stacktrace", x.raw_stacktrace);
            values.push_back(std::move(xj));
        }
        j["exception"] = {{"values", std::move(values)}};
    }
    if (!e.threads.empty()) {
        json values = json::array();
        for (const auto& t : e.threads) {
            json tj = json::object();
            put(tj, "id", t.id);
            put(tj, "name", t.name);
            put_trace(tj, "stacktrace", t.stacktrace);
            put_trace(tj, "raw_stacktrace", t.raw_stacktrace);
            tj["crashed"] = t.crashed;
            tj["current"] = t.current;
            values.push_back(std::move(tj));
        }
        j["threads"] = {{"values", std::move(values)}};
    }
    j["fingerprint"] = e.fingerprint;
    put(j, "culprit", e.culprit);
    put(j, "transaction", e.transaction);
    put(j, "message", e.message);
    put(j, "logger", e.logger);
    put(j, "logentry", e.logentry);
    put(j, "modules", e.modules);
    put(j, "tags", e.tags);
    put(j, "extra", e.extra);
    put(j, "contexts", e.contexts);
    if (e.debug_meta.sdk_info || !e.debug_meta.images.empty()) {
        json d = json::object();
        put(d, "sdk_info", e.debug_meta.sdk_info);
        put(d, "images", e.debug_meta.images);
        j["debug_meta"] = std::move(d);
    }
    put_trace(j, "stacktrace", e.stacktrace);
    return j;
}

namespace {

Event read_event(const nlohmann::json& j) {
    Event e;
    e.event_id = j.value("event_id", std::string());
    e.level = j.value("level", std::string("error"));
    e.platform = j.value("platform", std::string("native"));
    e.timestamp = j.value("timestamp", 0.0);
    get(j, "release", e.release);
    get(j, "dist", e.dist);
    get(j, "environment", e.environment);
    get(j, "template", e.template_info);
    get(j, "sdk", e.sdk);
    get(j, "user", e.user);
    get(j, "server_name", e.server_name);
    get(j, "request", e.request);
    if (const json* v = values_of(j, "breadcrumbs")) e.breadcrumbs = v->get<std::vector<json>>();
    if (const json* v = values_of(j, "exception")) {
        for (const auto& xj : *v) {
            Exception x;
            x.type = xj.value("type", std::string());
            get(xj, "value", x.value);
            get(xj, "module", x.module);
            get(xj, "mechanism", x.mechanism);
            get(xj, "thread_id", x.thread_id);
            get_trace(xj, "stacktrace", x.stacktrace);
            get_trace(xj, "raw_stacktrace", x.raw_stacktrace);
            e.exceptions.push_back(std::move(x));
        }
    }
    if (const json* v = values_of(j, "threads")) {
        for (const auto& tj : *v) {
            Thread t;
            get(tj, "id", t.id);
            get(tj, "name", t.name);
            get_trace(tj, "stacktrace", t.stacktrace);
            get_trace(tj, "raw_stacktrace", t.raw_stacktrace);
            t.crashed = tj.value("crashed", false);
            t.current = tj.value("current", false);
            e.threads.push_back(std::move(t));
        }
    }
    if (auto it = j.find("fingerprint"); it != j.end()) e.fingerprint = it->get<std::vector<std::string>>();
    get(j, "culprit", e.culprit);
    get(j, "transaction", e.transaction);
    get(j, "message", e.message);
    get(j, "logger", e.logger);
    get(j, "logentry", e.logentry);
    get(j, "modules", e.modules);
    get(j, "tags", e.tags);
    get(j, "extra", e.extra);
    get(j, "contexts", e.contexts);
    if (auto it = j.find("debug_meta"); it != j.end() && it->is_object()) {
        get(*it, "sdk_info", e.debug_meta.sdk_info);
        get(*it, "images", e.debug_meta.images);
    }
    get_trace(j, "stacktrace", e.stacktrace);
    return e;
}

}  // namespace

std::expected<Event, std::string> event_from_json(const nlohmann::json& j) {
    if (!j.is_object()) return std::unexpected(std::string("a crash report is a JSON object"));
    try {
        return read_event(j);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace velto::core::crash
