#pragma once
// The person's choices: one record with fixed keys and defaults, the keys it does not know kept
// as they are, its JSON object form and the exact bytes of settings.json. The record lists its
// members once (core/base/record.h), which both reads and writes them; it words its own refusals.
//
// The record lives in core so that every library (speech, dictation, voice edit, meetings) can read the
// copy it is handed; the file work is in core/settings/settings_file.h.
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/record.h"
#include "core/text/cleanup.h"

namespace velto::core::settings {

// The clean-up strength is the text pipeline's own enumeration, so a setting is handed to it as it is.
using core::text::CleanupLevel;
enum class SpeechMode : std::uint8_t { Local = 0, Server = 1 };

}  // namespace velto::core::settings

template <>
struct velto::core::base::JsonWords<velto::core::text::CleanupLevel> {
    using E = velto::core::text::CleanupLevel;
    static constexpr std::pair<std::string_view, E> kWords[] = {
        {"raw", E::Raw}, {"light", E::Light}, {"standard", E::Standard}, {"strong", E::Strong}};
};
template <>
struct velto::core::base::JsonWords<velto::core::settings::SpeechMode> {
    using E = velto::core::settings::SpeechMode;
    static constexpr std::pair<std::string_view, E> kWords[] = {{"local", E::Local}, {"server", E::Server}};
};

namespace velto::core::settings {

// Field names follow the JSON keys of the file.
struct Settings {
    std::string shortcut = "Ctrl+Win";
    CleanupLevel cleanup = CleanupLevel::Standard;
    std::optional<std::string> language;
    SpeechMode speechMode = SpeechMode::Local;
    std::optional<std::string> uiLanguage;
    bool launchAtLogin = true;
    bool autostartRegistered = false;
    bool playSounds = true;
    bool offerMeetingNotes = true;
    bool notificationsOn = true;
    // Read from the file and consulted, never written back.
    std::vector<std::string> meetingQuestionOffFor;
    bool firstRunDone = false;
    bool closeHintShown = false;
    bool localScreens = false;
    std::optional<std::string> microphone;
    std::optional<std::string> meetingLanguage;
    std::optional<std::string> meetingLanguageFor;
    std::optional<std::string> accountLanguage;
    std::optional<std::string> accountLanguageFor;
    bool voiceEdit = false;
    std::vector<std::string> voiceEditCloudFor;
    std::vector<std::string> voiceEditCloudAnsweredFor;
    std::vector<std::string> voiceEditLocalFor;
    std::vector<std::string> voiceEditLocalAnsweredFor;
    std::optional<std::string> voiceEditKeys;
    std::string pasteLastKeys = "Win+Alt+V";
    bool meetingMicOnly = false;
    bool openNoteOnStart = false;
    bool callAutoStart = false;
    std::string meetingKeys = "Win+Alt+M";

    // Every key of the file this record does not know, with its value unchanged; ordered by the
    // bytes of the key.
    std::map<std::string, nlohmann::json> extra;

    // The members in the order of the file; meetingQuestionOffFor is read and never written.
    static constexpr auto fields() {
        namespace b = core::base;
        using S = Settings;
        return std::tuple{b::with_default("shortcut", &S::shortcut),
                          b::with_default("cleanup", &S::cleanup),
                          b::optional("language", &S::language),
                          b::with_default("speechMode", &S::speechMode),
                          b::optional("uiLanguage", &S::uiLanguage),
                          b::with_default("launchAtLogin", &S::launchAtLogin),
                          b::with_default("autostartRegistered", &S::autostartRegistered),
                          b::with_default("playSounds", &S::playSounds),
                          b::with_default("offerMeetingNotes", &S::offerMeetingNotes),
                          b::with_default("notificationsOn", &S::notificationsOn),
                          b::never_written(b::with_default("meetingQuestionOffFor", &S::meetingQuestionOffFor)),
                          b::with_default("firstRunDone", &S::firstRunDone),
                          b::with_default("closeHintShown", &S::closeHintShown),
                          b::with_default("localScreens", &S::localScreens),
                          b::optional("microphone", &S::microphone),
                          b::optional("meetingLanguage", &S::meetingLanguage),
                          b::optional("meetingLanguageFor", &S::meetingLanguageFor),
                          b::optional("accountLanguage", &S::accountLanguage),
                          b::optional("accountLanguageFor", &S::accountLanguageFor),
                          b::with_default("voiceEdit", &S::voiceEdit),
                          b::with_default("voiceEditCloudFor", &S::voiceEditCloudFor),
                          b::with_default("voiceEditCloudAnsweredFor", &S::voiceEditCloudAnsweredFor),
                          b::with_default("voiceEditLocalFor", &S::voiceEditLocalFor),
                          b::with_default("voiceEditLocalAnsweredFor", &S::voiceEditLocalAnsweredFor),
                          b::optional("voiceEditKeys", &S::voiceEditKeys),
                          b::with_default("pasteLastKeys", &S::pasteLastKeys),
                          b::with_default("meetingMicOnly", &S::meetingMicOnly),
                          b::with_default("openNoteOnStart", &S::openNoteOnStart),
                          b::with_default("callAutoStart", &S::callAutoStart),
                          b::with_default("meetingKeys", &S::meetingKeys)};
    }
    static constexpr auto unknown_members() { return &Settings::extra; }

    // The refusal of a value, one text per kind of member: "invalid type for `key`: <JSON type>,
    // expected ..." (naming the first item that is not a string in a list), or "`key`: " and the
    // word reader's text.
    template <class M>
    using F = core::base::Field<Settings, M>;
    static std::string member_error(const F<std::string>& field, const core::base::LocatedJson& value);
    static std::string member_error(const F<std::optional<std::string>>& field, const core::base::LocatedJson& value);
    static std::string member_error(const F<bool>& field, const core::base::LocatedJson& value);
    static std::string member_error(const F<std::vector<std::string>>& field, const core::base::LocatedJson& value);
    static std::string member_error(const F<CleanupLevel>& field, const core::base::LocatedJson& value);
    static std::string member_error(const F<SpeechMode>& field, const core::base::LocatedJson& value);

    // Bookkeeping of the saving side; never stored, left empty by from_json and ignored by to_json.
    // The object the file is known to hold (set by each successful save).
    std::optional<nlohmann::json> file_image;
    // Keys changed during this run; it only grows.
    std::set<std::string> changed_keys;
    // (list key, account id) pairs taken out of the four voice-edit lists during this run.
    std::set<std::pair<std::string, std::string>> removed_entries;
};

// The 30 known keys in the order of the file (meetingQuestionOffFor included, although never written).
const std::vector<std::string_view>& known_keys();
bool is_known_key(std::string_view key);

// The four per-account voice-edit lists, in their fixed order.
inline constexpr std::string_view kVoiceEditLists[4] = {"voiceEditCloudFor", "voiceEditCloudAnsweredFor",
                                                        "voiceEditLocalFor", "voiceEditLocalAnsweredFor"};

std::string_view cleanup_level_word(CleanupLevel level);
std::string_view speech_mode_word(SpeechMode mode);
std::expected<CleanupLevel, std::string> read_cleanup_level(const nlohmann::json& value);
std::expected<SpeechMode, std::string> read_speech_mode(const nlohmann::json& value);

// The object form: the 29 written keys and the extra entries (key order carries no meaning).
nlohmann::json to_json(const Settings& settings);

// Reads a JSON object into a record. A value that does not fit its key fails the whole read with a
// text naming the key; unknown keys go to `extra`; missing keys take their defaults.
std::expected<Settings, std::string> from_json(const nlohmann::json& value);
// The same read, where a value that does not fit its key gives way to the key's default. Each key is
// read on its own, so every value that fits is kept. An object is always read.
Settings salvage(const nlohmann::json& object);

// The bytes of settings.json: indented by two spaces, LF line breaks, the written keys in the record's
// order followed by the extra entries in key order, no line break after the closing brace.
std::string file_text(const Settings& settings);

// Converts a value read by the strict parser (which keeps the text's order) into the key-ordered form.
nlohmann::json sorted(const nlohmann::ordered_json& value);
// The same, taking the texts out of the value rather than copying them.
nlohmann::json sorted(nlohmann::ordered_json&& value);

}  // namespace velto::core::settings
