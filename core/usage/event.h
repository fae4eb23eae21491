#pragma once
// One usage event: what the maker learns of how velto is used, and nothing a person typed, said or
// owns. An event is a name from a fixed list with properties whose keys and text values also come
// from fixed lists (booleans and counts pass by key); anything else refuses the whole event. Also
// the short codes of the error messages a person saw, the identifiers of events and runs, and the
// event's time text.
//
// Pure and without input or output (the identifier maker reads the random source and the clock);
// every comparison is an exact byte comparison against the tables, never a pattern.
//
//     auto props = core::usage::filter("control_used", {{"screen", "tray"}, {"via", "click"}});
//     if (props) event = UsageEvent{.event_id = new_id(), .event_name = ..., .properties = *props, ...};
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/random.h"

namespace velto::core::usage {

// A property's value as callers pass it: a boolean, a count, or a borrowed text.
class UsageValue {
public:
    enum class Kind { Bool, Number, Text };
    // Implicit, so that a property list reads as {{"screen", "tray"}, {"cold", true}}.
    UsageValue(bool b) : value_(b) {}
    UsageValue(std::uint64_t n) : value_(n) {}
    UsageValue(std::string_view text) : value_(text) {}
    UsageValue(const char* text) : value_(std::string_view(text)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool boolean() const { return std::get<bool>(value_); }
    std::uint64_t number() const { return std::get<std::uint64_t>(value_); }
    std::string_view text() const { return std::get<std::string_view>(value_); }

private:
    std::variant<bool, std::uint64_t, std::string_view> value_;
};

struct UsageProperty {
    std::string_view key;
    UsageValue value;
};

// Why the filter refused an event.
struct UsageRefusal {
    enum class Kind { UnknownEvent, BadKey, ForbiddenKey, BadValue };
    Kind kind;
    // The personal word that a refused key holds (ForbiddenKey only).
    std::string_view word;

    // "UnknownEvent", "BadKey", "BadValue", or ForbiddenKey("email").
    std::string debug_text() const;
    bool operator==(const UsageRefusal&) const = default;
};

// A property that passed the filter. The key and a text value point into the filter's own tables,
// which live for the whole program, so a kept event never borrows from its caller.
struct KeptProperty {
    std::string_view key;
    std::variant<bool, std::uint64_t, std::string_view> value;
    bool operator==(const KeptProperty&) const = default;
};

// The properties that passed, one per key in ascending byte order of the keys.
using KeptProperties = std::vector<KeptProperty>;

// Runs the filter over an event: the name must be listed, every key well formed and free of a
// personal word, every value of its key's kind (and a listed text for a text key). A later property
// with the same key replaces an earlier one.
std::expected<KeptProperties, UsageRefusal> filter(std::string_view name, std::span<const UsageProperty> properties);
inline std::expected<KeptProperties, UsageRefusal> filter(std::string_view name,
                                                          std::initializer_list<UsageProperty> properties) {
    return filter(name, std::span<const UsageProperty>(properties.begin(), properties.size()));
}

// The personal word a key holds ("user_name" holds "name", "emails" holds "email"), or nothing.
std::optional<std::string_view> personal_word(std::string_view key);

// The usage code of an error message's text key ("meeting.failed" gives "save_failed"); "other" for
// any key the table does not name.
std::string_view error_code(std::string_view text_key);

// A new identifier in the form of a random (version 4) UUID: 8-4-4-4-12 lower-case hex digits.
// Without random bytes it is made from the time and a process-wide counter, so it never fails.
std::string new_id(platform::RandomSource& random = platform::system_random());

// The time in UTC as "2025-01-31T09:05:07.250Z" (milliseconds, always three digits).
std::string event_timestamp(std::chrono::system_clock::time_point time);

// The identifiers and version that every event of one run carries, made once per run and held in
// memory only.
struct RunIds {
    std::string session_id;
    std::string anonymous_id;
    std::string app_version;
    // `"context":{...}` as the events carry it, made once.
    std::string context_json;

    // The session id first, then the anonymous id.
    static std::shared_ptr<const RunIds> make(std::string app_version,
                                              platform::RandomSource& random = platform::system_random());
};

// One recorded event, serialised on demand as the service's JSON object.
struct UsageEvent {
    std::string event_id;
    std::string_view event_name;  // from the event list
    std::string timestamp;
    KeptProperties properties;
    std::shared_ptr<const RunIds> run;

    // The JSON object with its members, and those of "properties" and "context", in ascending byte
    // order of their keys: anonymous_id, context, event_id, event_name, properties, session_id,
    // source, timestamp.
    std::string to_json() const;
};

// Builds the event when the filter passes it: a fresh id, the time text and the run's identifiers.
std::expected<UsageEvent, UsageRefusal> build_event(std::string_view name, std::span<const UsageProperty> properties,
                                                    std::string timestamp, std::shared_ptr<const RunIds> run,
                                                    platform::RandomSource& random = platform::system_random());

}  // namespace velto::core::usage
