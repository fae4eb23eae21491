/*
 * Turns a Settings record into JSON and back, and words the refusals for values that do not fit.
 * The field list in Settings::fields() drives the reading, the writing and the known keys alike. A
 * single bad value makes from_json fail as a whole, while salvage keeps whatever fits.
 * settings_json is the shared base of to_json, which gives up the file's key order, and of
 * file_text, which keeps it. sorted carries parsed text over into the key-ordered form that
 * from_json and salvage take.
 */
#include "core/settings/settings.h"

#include <utility>

#include <fmt/format.h>

#include <tuple>

#include "core/base/record_write.h"
#include "platform/json_object.h"

namespace velto::core::settings {
namespace {

using json = nlohmann::json;
using core::base::LocatedJson;

// The JSON type of a value as refusals name it.
std::string_view type_name(const LocatedJson& value) {
    using K = LocatedJson::Kind;
    switch (value.kind) {
        case K::Null: return "null";
        case K::Boolean: return "boolean";
        // JSON has a single number type, so 3 and 3.5 are both refused as "number".
        case K::Integer:
        case K::Unsigned:
        case K::Float: return "number";
        case K::String: return "string";
        case K::Array: return "array";
        case K::Object: return "object";
    }
    return "value";
}

std::string type_error(std::string_view key, std::string_view expected, std::string_view got) {
    return fmt::format("invalid type for `{}`: {}, expected {}", key, got, expected);
}

template <class E>
std::string word_error(std::string_view key, const LocatedJson& value) {
    // The reader is run here for its error text; a value it accepts gives an empty string.
    auto word = core::base::read_word<E>(value.to_json());
    return word ? std::string() : fmt::format("`{}`: {}", key, word.error());
}

}  // namespace

std::string Settings::member_error(const F<std::string>& field, const LocatedJson& value) {
    return type_error(field.name, "a string", type_name(value));
}
std::string Settings::member_error(const F<std::optional<std::string>>& field, const LocatedJson& value) {
    return type_error(field.name, "a string or null", type_name(value));
}
std::string Settings::member_error(const F<bool>& field, const LocatedJson& value) {
    return type_error(field.name, "a boolean", type_name(value));
}
std::string Settings::member_error(const F<std::vector<std::string>>& field, const LocatedJson& value) {
    // Blames the first item that is not a string, or the value itself when it is no array: ["a",
    // 3, null] is reported as number, {} as object.
    const LocatedJson* wrong = &value;
    if (value.kind == LocatedJson::Kind::Array)
        for (const auto& item : value.items)
            if (item.kind != LocatedJson::Kind::String) {
                wrong = &item;
                break;
            }
    return type_error(field.name, "an array of strings", type_name(*wrong));
}
std::string Settings::member_error(const F<CleanupLevel>& field, const LocatedJson& value) {
    return word_error<CleanupLevel>(field.name, value);
}
std::string Settings::member_error(const F<SpeechMode>& field, const LocatedJson& value) {
    return word_error<SpeechMode>(field.name, value);
}

const std::vector<std::string_view>& known_keys() {
    // Built once, on the first call, from the field list the reader also uses, so the two cannot
    // drift apart.
    static const std::vector<std::string_view> keys =
        std::apply([](const auto&... f) { return std::vector<std::string_view>{f.name...}; }, Settings::fields());
    return keys;
}

bool is_known_key(std::string_view key) { return core::base::lists_member<Settings>(key); }

// A level without a word in the list comes out as "standard", which is also the record's default.
std::string_view cleanup_level_word(CleanupLevel level) { return core::base::word_of(level).value_or("standard"); }

std::string_view speech_mode_word(SpeechMode mode) { return mode == SpeechMode::Server ? "server" : "local"; }

std::expected<CleanupLevel, std::string> read_cleanup_level(const json& value) {
    // The word reader is given the ordered form, hence the conversion; its refusal text is handed
    // on unchanged.
    return core::base::read_word<CleanupLevel>(nlohmann::ordered_json(value));
}
std::expected<SpeechMode, std::string> read_speech_mode(const json& value) {
    return core::base::read_word<SpeechMode>(nlohmann::ordered_json(value));
}

namespace {

// The record as JSON: its fields, then the extra entries in key order. The extras are appended
// without the object's own search for each name (a scan of every member before it), so that a file
// with many unknown keys is written in time in proportion to its size.
nlohmann::ordered_json settings_json(const Settings& s) {
    Settings fields = s;
    // With the extras cleared, write_value yields the record's own fields alone; the loop below
    // takes the extras from s.
    fields.extra.clear();
    nlohmann::ordered_json out = core::base::write_value(fields);
    // An extra named like a known key, say "cleanup", is left out: appended without a search, it
    // would stand in the object twice.
    for (const auto& [name, value] : s.extra)
        if (!is_known_key(name)) platform::append_member(out, name, nlohmann::ordered_json(value));
    return out;
}

}  // namespace

json to_json(const Settings& s) { return json(settings_json(s)); }

std::expected<Settings, std::string> from_json(const json& value) {
    // Refused before the record reader runs, with a text of its own: [] gives "invalid type for
    // `settings`: array, expected an object".
    if (!value.is_object()) return std::unexpected(type_error("settings", "an object", value.type_name()));
    auto read = core::base::from_json<Settings>(nlohmann::ordered_json(value));
    if (!read) return std::unexpected(std::move(read.error().message));
    return std::move(*read);
}

Settings salvage(const json& object) {
    // With cleanup 5 and playSounds false, cleanup falls back to Standard and playSounds stays
    // false. If the read fails even so, the result is a record of defaults.
    auto read = core::base::from_json<Settings>(nlohmann::ordered_json(object), core::base::BadMember::KeepsDefault);
    return read ? std::move(*read) : Settings{};
}

std::string file_text(const Settings& s) {
    // nlohmann's indented writer already has the file's shape: "{", entries on their own lines with two
    // spaces per level, ": " after keys, "[]" and "{}" when empty, lower-case \u escapes, UTF-8 kept as it is,
    // and no line break after the closing brace. Invalid UTF-8 (never read from a file) is replaced rather
    // than failing the write.
    return settings_json(s).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

json sorted(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            // Starting from an explicit object keeps an empty {} from turning into null; the array
            // case does the same for [].
            json out = json::object();
            for (const auto& [k, v] : value.items()) out[k] = sorted(v);
            return out;
        }
        case nlohmann::ordered_json::value_t::array: {
            json out = json::array();
            for (const auto& v : value) out.push_back(sorted(v));
            return out;
        }
        case nlohmann::ordered_json::value_t::string: return value.get<std::string>();
        case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>();
        // Kept apart from the signed case so that values above the signed 64-bit range survive.
        case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
        case nlohmann::ordered_json::value_t::null:
        default: return nullptr;
    }
}

json sorted(nlohmann::ordered_json&& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            json out = json::object();
            // Keys are copied and only the values are moved, so the caller must not use the
            // value's texts afterwards.
            for (auto& member : value.items()) out[member.key()] = sorted(std::move(member.value()));
            return out;
        }
        case nlohmann::ordered_json::value_t::array: {
            json out = json::array();
            for (auto& v : value) out.push_back(sorted(std::move(v)));
            return out;
        }
        case nlohmann::ordered_json::value_t::string: return std::move(value.get_ref<std::string&>());
        // The remaining kinds hold no text to move, so the copying overload converts them.
        default: return sorted(std::as_const(value));
    }
}

}  // namespace velto::core::settings
