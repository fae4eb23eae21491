#pragma once
// The crash reporter's event record: what one crash report holds, kept on disk as JSON and sent to
// the error-tracking endpoint. Only the parts that cleaning touches are typed; the rest travels as JSON.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::core::crash {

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
};

struct Stacktrace {
    std::vector<Frame> frames;
    // The first and last omitted frame.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frames_omitted;
    std::map<std::string, std::string> registers;
    bool operator==(const Stacktrace&) const = default;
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
};

struct Thread {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<Stacktrace> stacktrace;
    std::optional<Stacktrace> raw_stacktrace;
    bool crashed = false;
    bool current = false;
    bool operator==(const Thread&) const = default;
};

struct DebugMeta {
    std::optional<nlohmann::json> sdk_info;
    std::vector<nlohmann::json> images;
    bool operator==(const DebugMeta&) const = default;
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
    std::vector<nlohmann::json> breadcrumbs;
    std::vector<Exception> exceptions;
    std::vector<Thread> threads;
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
};

// JSON in the error-tracking endpoint's event form; absent and empty parts are left out.
nlohmann::json to_json(const Event& event);
// Reads an event back; unknown members are ignored. A value that is not an object, or a member of
// the wrong type, gives the reason it does not read as an event.
std::expected<Event, std::string> event_from_json(const nlohmann::json& json);

}  // namespace velto::core::crash
