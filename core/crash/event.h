#pragma once
// The crash reporter's event record: what one crash report holds, kept on disk as JSON and sent to
// the error-tracking endpoint. Only the parts that cleaning touches are typed; the rest travels as JSON.
// Each record lists its members once; that list both reads and writes the JSON. No locks, no waiting.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/record.h"
#include "core/base/record_write.h"

namespace velto::core::crash {

// A list the event form wraps as {"values": [...]}; it is also read from a plain list, and an object
// without "values" (or null) reads as an empty list.
template <class T>
struct Values : std::vector<T> {
    using std::vector<T>::vector;
    using std::vector<T>::operator=;
};

template <class T>
base::Result read_value(const base::Source& src, const base::LocatedJson& v, Values<T>& out) {
    const base::LocatedJson* list = &v;
    if (v.kind == base::LocatedJson::Kind::Object) {
        list = nullptr;
        for (const auto& member : v.members)
            if (member.key == "values") list = &member.value;  // a repeated name keeps its last value
    }
    if (!list || list->is_null()) {
        out.clear();
        return {};
    }
    return read_value(src, *list, static_cast<std::vector<T>&>(out));
}

template <class T>
nlohmann::ordered_json write_value(const Values<T>& values) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["values"] = base::write_value(static_cast<const std::vector<T>&>(values));
    return out;
}

struct Frame {
    std::optional<std::string> function;
    std::optional<std::string> symbol;
    std::optional<std::string> module;
    // The path of the executable or library file the frame lies in.
    std::optional<std::string> package;
    std::optional<std::string> filename;
    std::optional<std::string> abs_path;
    std::optional<std::uint64_t> lineno;
    std::optional<std::uint64_t> colno;
    std::vector<std::string> pre_context;
    std::optional<std::string> context_line;
    std::vector<std::string> post_context;
    std::optional<bool> in_app;
    std::map<std::string, nlohmann::json> vars;
    std::optional<std::string> instruction_addr;
    std::optional<std::string> symbol_addr;
    std::optional<std::string> image_addr;
    bool operator==(const Frame&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        using F = Frame;
        return std::make_tuple(
            when_set(optional("function", &F::function)), when_set(optional("symbol", &F::symbol)),
            when_set(optional("module", &F::module)), when_set(optional("package", &F::package)),
            when_set(optional("filename", &F::filename)), when_set(optional("abs_path", &F::abs_path)),
            when_set(optional("lineno", &F::lineno)), when_set(optional("colno", &F::colno)),
            when_set(default_or_null("pre_context", &F::pre_context)),
            when_set(optional("context_line", &F::context_line)),
            when_set(default_or_null("post_context", &F::post_context)), when_set(optional("in_app", &F::in_app)),
            when_set(default_or_null("vars", &F::vars)), when_set(optional("instruction_addr", &F::instruction_addr)),
            when_set(optional("symbol_addr", &F::symbol_addr)), when_set(optional("image_addr", &F::image_addr)));
    }
};

struct Stacktrace {
    std::vector<Frame> frames;
    // The first and last omitted frame.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frames_omitted;
    std::map<std::string, std::string> registers;
    bool operator==(const Stacktrace&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        using S = Stacktrace;
        return std::make_tuple(default_or_null("frames", &S::frames),
                               when_set(optional("frames_omitted", &S::frames_omitted)),
                               when_set(default_or_null("registers", &S::registers)));
    }
};

struct Exception {
    std::string type;
    std::optional<std::string> value;
    std::optional<std::string> module;
    std::optional<nlohmann::json> mechanism;
    std::optional<std::string> thread_id;
    std::optional<Stacktrace> stacktrace;
    std::optional<Stacktrace> raw_stacktrace;
    bool operator==(const Exception&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        using X = Exception;
        return std::make_tuple(with_default("type", &X::type), when_set(optional("value", &X::value)),
                               when_set(optional("module", &X::module)), when_set(optional("mechanism", &X::mechanism)),
                               when_set(optional("thread_id", &X::thread_id)),
                               when_set(optional("stacktrace", &X::stacktrace)),
                               when_set(optional("raw_stacktrace", &X::raw_stacktrace)));
    }
};

struct Thread {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<Stacktrace> stacktrace;
    std::optional<Stacktrace> raw_stacktrace;
    bool crashed = false;
    bool current = false;
    bool operator==(const Thread&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        using T = Thread;
        return std::make_tuple(when_set(optional("id", &T::id)), when_set(optional("name", &T::name)),
                               when_set(optional("stacktrace", &T::stacktrace)),
                               when_set(optional("raw_stacktrace", &T::raw_stacktrace)),
                               with_default("crashed", &T::crashed), with_default("current", &T::current));
    }
};

struct DebugMeta {
    std::optional<nlohmann::json> sdk_info;
    std::vector<nlohmann::json> images;
    bool operator==(const DebugMeta&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(when_set(optional("sdk_info", &DebugMeta::sdk_info)),
                               when_set(default_or_null("images", &DebugMeta::images)));
    }
};

inline constexpr const char* kDefaultFingerprint = "{{ default }}";

struct Event {
    std::string event_id;
    std::string level = "error";
    std::string platform = "native";
    // Seconds since 1970, UTC.
    double timestamp = 0;
    std::optional<std::string> release;
    std::optional<std::string> dist;
    std::optional<std::string> environment;
    std::optional<nlohmann::json> template_info;
    // The reporter's own identity (name and version).
    std::optional<nlohmann::json> sdk;

    std::optional<nlohmann::json> user;
    std::optional<std::string> server_name;
    std::optional<nlohmann::json> request;
    Values<nlohmann::json> breadcrumbs;
    Values<Exception> exceptions;
    Values<Thread> threads;
    std::vector<std::string> fingerprint{kDefaultFingerprint};
    std::optional<std::string> culprit;
    std::optional<std::string> transaction;
    std::optional<std::string> message;
    std::optional<std::string> logger;
    std::optional<nlohmann::json> logentry;
    std::map<std::string, std::string> modules;
    std::map<std::string, std::string> tags;
    std::map<std::string, nlohmann::json> extra;
    std::map<std::string, nlohmann::json> contexts;
    DebugMeta debug_meta;
    std::optional<Stacktrace> stacktrace;
    bool operator==(const Event&) const = default;
    static constexpr auto fields() {
        using namespace core::base;
        using E = Event;
        return std::make_tuple(
            with_default("event_id", &E::event_id), with_default("level", &E::level),
            with_default("platform", &E::platform), with_default("timestamp", &E::timestamp),
            when_set(optional("release", &E::release)), when_set(optional("dist", &E::dist)),
            when_set(optional("environment", &E::environment)), when_set(optional("template", &E::template_info)),
            when_set(optional("sdk", &E::sdk)), when_set(optional("user", &E::user)),
            when_set(optional("server_name", &E::server_name)), when_set(optional("request", &E::request)),
            when_set(default_or_null("breadcrumbs", &E::breadcrumbs)),
            when_set(default_or_null("exception", &E::exceptions)), when_set(default_or_null("threads", &E::threads)),
            with_default("fingerprint", &E::fingerprint), when_set(optional("culprit", &E::culprit)),
            when_set(optional("transaction", &E::transaction)), when_set(optional("message", &E::message)),
            when_set(optional("logger", &E::logger)), when_set(optional("logentry", &E::logentry)),
            when_set(default_or_null("modules", &E::modules)), when_set(default_or_null("tags", &E::tags)),
            when_set(default_or_null("extra", &E::extra)), when_set(default_or_null("contexts", &E::contexts)),
            when_set(default_or_null("debug_meta", &E::debug_meta)), when_set(optional("stacktrace", &E::stacktrace)));
    }
};

// JSON in the error-tracking endpoint's event form; absent and empty parts are left out (the members
// of the event, its frames, and their kept JSON are in name order).
nlohmann::json to_json(const Event& event);
// Reads an event back; unknown members are ignored, null reads as absent. A value that is not an
// object, or a member of the wrong type or shape, gives the reason it does not read as an event.
std::expected<Event, std::string> event_from_json(const nlohmann::json& json);

}  // namespace velto::core::crash
