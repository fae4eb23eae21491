#include "core/settings/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace velto::core::settings {
namespace {

using json = nlohmann::json;

// Reads one value into the record; gives an error text when the value does not fit.
using Reader = std::function<std::optional<std::string>(Settings&, const json&)>;
using Writer = std::function<json(const Settings&)>;

struct Field {
    std::string_view key;
    Writer write;  // empty: read, never written
    Reader read;
};

std::string type_error(std::string_view key, std::string_view expected, const json& got) {
    return fmt::format("invalid type for `{}`: {}, expected {}", key, got.type_name(), expected);
}

Field text(std::string_view key, std::string Settings::*member) {
    return {key, [member](const Settings& s) { return json(s.*member); },
            [key, member](Settings& s, const json& v) -> std::optional<std::string> {
                if (!v.is_string()) return type_error(key, "a string", v);
                s.*member = v.get<std::string>();
                return std::nullopt;
            }};
}

Field optional_text(std::string_view key, std::optional<std::string> Settings::*member) {
    return {key, [member](const Settings& s) { return (s.*member) ? json(*(s.*member)) : json(nullptr); },
            [key, member](Settings& s, const json& v) -> std::optional<std::string> {
                if (v.is_null()) {
                    (s.*member).reset();
                    return std::nullopt;
                }
                if (!v.is_string()) return type_error(key, "a string or null", v);
                s.*member = v.get<std::string>();
                return std::nullopt;
            }};
}

Field flag(std::string_view key, bool Settings::*member) {
    return {key, [member](const Settings& s) { return json(s.*member); },
            [key, member](Settings& s, const json& v) -> std::optional<std::string> {
                if (!v.is_boolean()) return type_error(key, "a boolean", v);
                s.*member = v.get<bool>();
                return std::nullopt;
            }};
}

Field id_list(std::string_view key, std::vector<std::string> Settings::*member, bool written = true) {
    Writer w;
    if (written) w = [member](const Settings& s) { return json(s.*member); };
    return {key, w, [key, member](Settings& s, const json& v) -> std::optional<std::string> {
                if (!v.is_array()) return type_error(key, "an array of strings", v);
                std::vector<std::string> out;
                out.reserve(v.size());
                for (const auto& item : v) {
                    if (!item.is_string()) return type_error(key, "an array of strings", item);
                    out.push_back(item.get<std::string>());
                }
                s.*member = std::move(out);
                return std::nullopt;
            }};
}

const std::vector<Field>& fields() {
    static const std::vector<Field> table = [] {
        std::vector<Field> t;
        t.push_back(text("shortcut", &Settings::shortcut));
        t.push_back({"cleanup", [](const Settings& s) { return json(cleanup_level_word(s.cleanup)); },
                     [](Settings& s, const json& v) -> std::optional<std::string> {
                         auto level = read_cleanup_level(v);
                         if (!level) return fmt::format("`cleanup`: {}", level.error());
                         s.cleanup = *level;
                         return std::nullopt;
                     }});
        t.push_back(optional_text("language", &Settings::language));
        t.push_back({"speechMode", [](const Settings& s) { return json(speech_mode_word(s.speechMode)); },
                     [](Settings& s, const json& v) -> std::optional<std::string> {
                         auto mode = read_speech_mode(v);
                         if (!mode) return fmt::format("`speechMode`: {}", mode.error());
                         s.speechMode = *mode;
                         return std::nullopt;
                     }});
        t.push_back(optional_text("uiLanguage", &Settings::uiLanguage));
        t.push_back(flag("launchAtLogin", &Settings::launchAtLogin));
        t.push_back(flag("autostartRegistered", &Settings::autostartRegistered));
        t.push_back(flag("playSounds", &Settings::playSounds));
        t.push_back(flag("offerMeetingNotes", &Settings::offerMeetingNotes));
        t.push_back(flag("notificationsOn", &Settings::notificationsOn));
        t.push_back(id_list("meetingQuestionOffFor", &Settings::meetingQuestionOffFor, false));
        t.push_back(flag("firstRunDone", &Settings::firstRunDone));
        t.push_back(flag("closeHintShown", &Settings::closeHintShown));
        t.push_back(flag("localScreens", &Settings::localScreens));
        t.push_back(optional_text("microphone", &Settings::microphone));
        t.push_back(optional_text("meetingLanguage", &Settings::meetingLanguage));
        t.push_back(optional_text("meetingLanguageFor", &Settings::meetingLanguageFor));
        t.push_back(optional_text("accountLanguage", &Settings::accountLanguage));
        t.push_back(optional_text("accountLanguageFor", &Settings::accountLanguageFor));
        t.push_back(flag("voiceEdit", &Settings::voiceEdit));
        t.push_back(id_list("voiceEditCloudFor", &Settings::voiceEditCloudFor));
        t.push_back(id_list("voiceEditCloudAnsweredFor", &Settings::voiceEditCloudAnsweredFor));
        t.push_back(id_list("voiceEditLocalFor", &Settings::voiceEditLocalFor));
        t.push_back(id_list("voiceEditLocalAnsweredFor", &Settings::voiceEditLocalAnsweredFor));
        t.push_back(optional_text("voiceEditKeys", &Settings::voiceEditKeys));
        t.push_back(text("pasteLastKeys", &Settings::pasteLastKeys));
        t.push_back(flag("meetingMicOnly", &Settings::meetingMicOnly));
        t.push_back(flag("openNoteOnStart", &Settings::openNoteOnStart));
        t.push_back(flag("callAutoStart", &Settings::callAutoStart));
        t.push_back(text("meetingKeys", &Settings::meetingKeys));
        return t;
    }();
    return table;
}

template <class E, std::size_t N>
std::expected<E, std::string> read_word(const json& value, const std::pair<std::string_view, E> (&words)[N]) {
    std::string allowed;
    for (const auto& [word, _] : words) allowed += fmt::format("{}`{}`", allowed.empty() ? "" : ", ", word);
    if (!value.is_string()) return std::unexpected(fmt::format("expected one of {}, got {}", allowed, value.dump()));
    const auto& got = value.get_ref<const std::string&>();
    for (const auto& [word, e] : words)
        if (got == word) return e;
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", got, allowed));
}

constexpr std::pair<std::string_view, CleanupLevel> kCleanupWords[] = {{"raw", CleanupLevel::Raw},
                                                                       {"light", CleanupLevel::Light},
                                                                       {"standard", CleanupLevel::Standard},
                                                                       {"strong", CleanupLevel::Strong}};
constexpr std::pair<std::string_view, SpeechMode> kSpeechWords[] = {{"local", SpeechMode::Local},
                                                                    {"server", SpeechMode::Server}};

nlohmann::ordered_json ordered(const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            auto out = nlohmann::ordered_json::object();
            for (const auto& [k, v] : value.items()) out[k] = ordered(v);  // map order: byte order of keys
            return out;
        }
        case json::value_t::array: {
            auto out = nlohmann::ordered_json::array();
            for (const auto& v : value) out.push_back(ordered(v));
            return out;
        }
        case json::value_t::string: return value.get<std::string>();
        case json::value_t::boolean: return value.get<bool>();
        case json::value_t::number_integer: return value.get<std::int64_t>();
        case json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case json::value_t::number_float: return value.get<double>();
        default: return nullptr;
    }
}

// The written keys in file order followed by the extra entries in byte order of their keys. Extra entries
// that carry a known key's name (only code could put them there) are left out so that no key is written twice.
nlohmann::ordered_json file_object(const Settings& s) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& f : fields())
        if (f.write) out[std::string(f.key)] = ordered(f.write(s));
    for (const auto& [key, value] : s.extra)
        if (!is_known_key(key)) out[key] = ordered(value);
    return out;
}

}  // namespace

const std::vector<std::string_view>& known_keys() {
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> k;
        for (const auto& f : fields()) k.push_back(f.key);
        return k;
    }();
    return keys;
}

bool is_known_key(std::string_view key) {
    const auto& keys = known_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string_view cleanup_level_word(CleanupLevel level) {
    for (const auto& [word, e] : kCleanupWords)
        if (e == level) return word;
    return "standard";
}

std::string_view speech_mode_word(SpeechMode mode) { return mode == SpeechMode::Server ? "server" : "local"; }

std::expected<CleanupLevel, std::string> read_cleanup_level(const json& value) {
    return read_word(value, kCleanupWords);
}
std::expected<SpeechMode, std::string> read_speech_mode(const json& value) { return read_word(value, kSpeechWords); }

json to_json(const Settings& s) {
    json out = json::object();
    for (const auto& [key, value] : s.extra)
        if (!is_known_key(key)) out[key] = value;
    for (const auto& f : fields())
        if (f.write) out[std::string(f.key)] = f.write(s);
    return out;
}

std::expected<Settings, std::string> from_json(const json& value) {
    if (!value.is_object()) return std::unexpected(type_error("settings", "an object", value));
    Settings s;
    for (const auto& [key, v] : value.items()) {
        const auto& table = fields();
        auto it = std::find_if(table.begin(), table.end(), [&](const Field& f) { return f.key == key; });
        if (it == table.end()) {
            s.extra[key] = v;
            continue;
        }
        if (auto err = it->read(s, v)) return std::unexpected(std::move(*err));
    }
    return s;
}

bool value_fits(std::string_view key, const json& value) {
    const auto& table = fields();
    auto it = std::find_if(table.begin(), table.end(), [&](const Field& f) { return f.key == key; });
    if (it == table.end()) return true;
    Settings scratch;
    return !it->read(scratch, value);
}

std::string file_text(const Settings& s) {
    // nlohmann's indented writer already has the file's shape: "{", entries on their own lines with two
    // spaces per level, ": " after keys, "[]" and "{}" when empty, lower-case \u escapes, UTF-8 kept as it is,
    // and no line break after the closing brace. Invalid UTF-8 (never read from a file) is replaced rather
    // than failing the write.
    return file_object(s).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

json sorted(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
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
        case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
        case nlohmann::ordered_json::value_t::null:
        default: return nullptr;
    }
}

}  // namespace velto::core::settings
