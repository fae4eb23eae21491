/*
 * Checks how a Settings record travels between JSON and its saved text. from_json turns an object
 * into a record or an error text, to_json gives the object form with sorted keys, and file_text
 * writes the known keys in a fixed table order, followed by the unknown ones held in extra. The
 * default text below is shared; otherwise the tests build their own input and do not depend on
 * each other. A new written setting changes several exact texts and counts here at once.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>

namespace velto::core::settings {
namespace {

using json = nlohmann::json;

// Compared byte for byte with file_text, so the two-space indent, the key order and the lack of a
// line break after the closing brace all count. The text starts right after the opening
// parenthesis because a line break there would become part of it.
constexpr std::string_view kDefaultFile = R"({
  "shortcut": "Ctrl+Win",
  "cleanup": "standard",
  "language": null,
  "speechMode": "local",
  "uiLanguage": null,
  "launchAtLogin": true,
  "autostartRegistered": false,
  "playSounds": true,
  "offerMeetingNotes": true,
  "notificationsOn": true,
  "firstRunDone": false,
  "closeHintShown": false,
  "localScreens": false,
  "microphone": null,
  "meetingLanguage": null,
  "meetingLanguageFor": null,
  "accountLanguage": null,
  "accountLanguageFor": null,
  "voiceEdit": false,
  "voiceEditCloudFor": [],
  "voiceEditCloudAnsweredFor": [],
  "voiceEditLocalFor": [],
  "voiceEditLocalAnsweredFor": [],
  "voiceEditKeys": null,
  "pasteLastKeys": "Win+Alt+V",
  "meetingMicOnly": false,
  "openNoteOnStart": false,
  "callAutoStart": false,
  "meetingKeys": "Win+Alt+M"
})";

TEST(SettingsRecord, DefaultFileIsExactlyTheKnownBytes) {
    const std::string text = file_text(Settings{});
    EXPECT_EQ(text, kDefaultFile);
    // One line break follows the opening brace and one follows each of the 29 keys, which makes
    // 30.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30);
    EXPECT_EQ(to_json(Settings{}).size(), 29u);
    // An empty object is valid input: absent keys take their defaults, so reading {} and writing
    // it back gives the same text as a fresh record.
    auto empty = from_json(json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(file_text(*empty), kDefaultFile);
    EXPECT_TRUE(empty->extra.empty());
}

// nlohmann::json keeps object members sorted by name, so the reader meets these keys in byte
// order. The table order in the output has to come from file_text itself.
TEST(SettingsRecord, FileKeepsTableOrderExtraAfterAndEscapes) {
    // Every key in another order, extras named before and after the known keys, nested values.
    const json input = {
        {"meetingKeys", "win + alt + m"},
        {"speechMode", "server"},
        {"microphone", ""},
        {"voiceEditCloudFor", {"acc-1"}},
        {"meetingQuestionOffFor", {"acc-9"}},
        {"shortcut", "Ctrl+\"Win\"\\\t\x1f\x7f é"},
        {"cleanup", "raw"},
        {"alpha", {{"list", {1, 2.5, "x"}}, {"b", json::object()}, {"a", json::array()}}},
        {"Zeta", true},
    };
    auto record = from_json(input);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->speechMode, SpeechMode::Server);
    // An empty string is a value of its own and must not turn into null, which the default record
    // writes for this key.
    EXPECT_EQ(record->microphone, std::optional<std::string>(""));
    EXPECT_EQ(record->meetingQuestionOffFor, std::vector<std::string>{"acc-9"});
    // Only alpha and Zeta land here. meetingQuestionOffFor is a known key and fills its own field.
    EXPECT_EQ(record->extra.size(), 2u);

    const std::string text = file_text(*record);
    // Quote, backslash, tab and 0x1f are escaped, while 0x7f and the two UTF-8 bytes of é go out
    // as they are.
    EXPECT_NE(text.find("  \"shortcut\": \"Ctrl+\\\"Win\\\"\\\\\\t\\u001f\x7f é\",\n  \"cleanup\": \"raw\",\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"speechMode\": \"server\""), std::string::npos);
    EXPECT_NE(text.find("\"microphone\": \"\","), std::string::npos);
    // A filled list puts each element on its own line, one level deeper; an empty list stays on
    // the key's line as [].
    EXPECT_NE(text.find("  \"voiceEditCloudFor\": [\n    \"acc-1\"\n  ],\n  \"voiceEditCloudAnsweredFor\": [],"),
              std::string::npos);
    // This key is read but never written, so its value lives only in the record and is gone after
    // a save, as the round trip below confirms.
    EXPECT_EQ(text.find("meetingQuestionOffFor"), std::string::npos);
    const std::string tail = R"(
  "meetingKeys": "win + alt + m",
  "Zeta": true,
  "alpha": {
    "a": [],
    "b": {},
    "list": [
      1,
      2.5,
      "x"
    ]
  }
})";
    // Extras follow the last table key in byte order: Zeta comes before alpha because capitals
    // sort before small letters. Nested objects are sorted too, so list, b, a comes out as a, b,
    // list.
    EXPECT_TRUE(text.ends_with(tail)) << text;

    // The object form round-trips through the reader.
    auto again = from_json(to_json(*record));
    ASSERT_TRUE(again);
    EXPECT_EQ(file_text(*again), text);
    EXPECT_TRUE(again->meetingQuestionOffFor.empty());
}

TEST(SettingsRecord, ValuesThatDoNotFitFailTheWholeRead) {
    // One wrong value per row. Nothing is converted or replaced by a default: 1 is no boolean,
    // "Strong" does not match "strong", and one number spoils a whole list of strings.
    const std::vector<std::pair<std::string, json>> refused = {
        {"playSounds", nullptr},
        {"playSounds", "yes"},
        {"playSounds", 1},
        {"cleanup", "Strong"},
        {"cleanup", 2},
        {"speechMode", "cloud"},
        {"voiceEditCloudFor", {"a", 1}},
        {"voiceEditLocalFor", "a"},
        {"shortcut", nullptr},
        {"language", 5},
        {"meetingQuestionOffFor", {1}},
        {"meetingKeys", json::array()},
    };
    for (const auto& [key, value] : refused) {
        // The valid language entry beside the bad one shows that a single misfit refuses the whole
        // object instead of giving a partly filled record.
        auto read = from_json(json{{key, value}, {"language", "de"}});
        // Here the key under test is language itself, so the object is rebuilt without the second
        // entry of the same name.
        if (key == "language") read = from_json(json{{key, value}});
        ASSERT_FALSE(read) << key << " = " << value.dump();
        EXPECT_NE(read.error().find(key), std::string::npos) << read.error();
    }
    EXPECT_FALSE(from_json(json::array()));
    auto word = read_cleanup_level("Strong");
    ASSERT_FALSE(word);
    EXPECT_NE(word.error().find("Strong"), std::string::npos);
    EXPECT_NE(word.error().find("standard"), std::string::npos);
}

TEST(SettingsRecord, KnownKeyNameInExtraIsNeverWrittenTwice) {
    Settings s;
    // Puts a known name into extra by hand. The writer must take playSounds from its field and
    // skip this entry, or the file would hold the key twice.
    s.extra["playSounds"] = "shadow";
    s.extra["other"] = 1;
    const std::string text = file_text(s);
    EXPECT_EQ(text.find("shadow"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\"meetingKeys\": \"Win+Alt+M\",\n  \"other\": 1\n}"));
}

// The exact text of each refusal, as pages see it in a `set_settings` answer.
TEST(SettingsRecord, RefusalTextsNameTheKeyTheTypeAndWhatFits) {
    struct Case {
        const char* input;
        const char* error;
    };
    // A wrong type is named by its JSON type, and for a list by the first element that does not
    // fit: ["a", true, 1] reports boolean. Word settings have two forms: an unknown string is
    // quoted as a variant, and a value of another type is printed as compact JSON with sorted
    // keys.
    const Case cases[] = {
        {R"({"shortcut": null})", "invalid type for `shortcut`: null, expected a string"},
        {R"({"meetingKeys": 5})", "invalid type for `meetingKeys`: number, expected a string"},
        {R"({"language": 5.5})", "invalid type for `language`: number, expected a string or null"},
        {R"({"microphone": ["x"]})", "invalid type for `microphone`: array, expected a string or null"},
        {R"({"playSounds": "yes"})", "invalid type for `playSounds`: string, expected a boolean"},
        {R"({"voiceEdit": null})", "invalid type for `voiceEdit`: null, expected a boolean"},
        {R"({"firstRunDone": {}})", "invalid type for `firstRunDone`: object, expected a boolean"},
        {R"({"voiceEditCloudFor": "a"})", "invalid type for `voiceEditCloudFor`: string, expected an array of strings"},
        {R"({"voiceEditLocalFor": ["a", true, 1]})",
         "invalid type for `voiceEditLocalFor`: boolean, expected an array of strings"},
        {R"({"meetingQuestionOffFor": [null]})",
         "invalid type for `meetingQuestionOffFor`: null, expected an array of strings"},
        {R"({"cleanup": "Strong"})",
         "`cleanup`: unknown variant `Strong`, expected one of `raw`, `light`, `standard`, `strong`"},
        {R"({"cleanup": "Stärke"})",
         "`cleanup`: unknown variant `Stärke`, expected one of `raw`, `light`, `standard`, `strong`"},
        {R"({"cleanup": 2})", "`cleanup`: expected one of `raw`, `light`, `standard`, `strong`, got 2"},
        {R"({"cleanup": {"b": 1, "a": [true, "é"]}})",
         "`cleanup`: expected one of `raw`, `light`, `standard`, `strong`, got {\"a\":[true,\"é\"],\"b\":1}"},
        {R"({"speechMode": null})", "`speechMode`: expected one of `local`, `server`, got null"},
        {R"({"speechMode": "cloud"})", "`speechMode`: unknown variant `cloud`, expected one of `local`, `server`"},
        // Keys are read in byte order; the first that does not fit is the one named.
        {R"({"shortcut": 1, "cleanup": "x", "Zeta": 1})",
         "`cleanup`: unknown variant `x`, expected one of `raw`, `light`, `standard`, `strong`"},
        {R"({"voiceEdit": 1, "playSounds": 1})", "invalid type for `playSounds`: number, expected a boolean"},
        {"[]", "invalid type for `settings`: array, expected an object"},
        {"\"text\"", "invalid type for `settings`: string, expected an object"},
    };
    for (const auto& c : cases) {
        auto read = from_json(json::parse(c.input));
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error(), c.error) << c.input;
    }
}

// The object form that get_settings and the save's change detection start from.
TEST(SettingsRecord, ObjectFormIsEveryWrittenKeyAndTheExtras) {
    // Everything here fits except playSounds, which is a string, so the read is refused even
    // though cleanup and the unknown x are fine.
    auto record = from_json(json::parse(R"({"meetingQuestionOffFor": ["a"], "cleanup": "light", "x": {"b": 1, "a": 2},
        "playSounds": "shadowed"})"));
    EXPECT_FALSE(record);
    Settings s;
    s.cleanup = CleanupLevel::Light;
    s.speechMode = SpeechMode::Server;
    s.microphone = "Mïc";
    s.meetingQuestionOffFor = {"a"};
    s.voiceEditLocalFor = {"u1", "u2"};
    s.extra["x"] = json::parse(R"({"b": 1, "a": [2.5, null]})");
    // Same name clash as in the file text: the output below must show launchAtLogin as true, from
    // the field.
    s.extra["launchAtLogin"] = "shadow";
    // Keys come out in byte order, not table order, and x sits among them by name.
    // meetingQuestionOffFor is filled above but missing here, as in the file.
    EXPECT_EQ(to_json(s).dump(),
              R"({"accountLanguage":null,"accountLanguageFor":null,"autostartRegistered":false,"callAutoStart":false,)"
              R"("cleanup":"light","closeHintShown":false,"firstRunDone":false,"language":null,"launchAtLogin":true,)"
              R"("localScreens":false,"meetingKeys":"Win+Alt+M","meetingLanguage":null,"meetingLanguageFor":null,)"
              R"("meetingMicOnly":false,"microphone":"Mïc","notificationsOn":true,"offerMeetingNotes":true,)"
              R"("openNoteOnStart":false,"pasteLastKeys":"Win+Alt+V","playSounds":true,"shortcut":"Ctrl+Win",)"
              R"("speechMode":"server","uiLanguage":null,"voiceEdit":false,"voiceEditCloudAnsweredFor":[],)"
              R"("voiceEditCloudFor":[],"voiceEditKeys":null,"voiceEditLocalAnsweredFor":[],)"
              R"("voiceEditLocalFor":["u1","u2"],"x":{"a":[2.5,null],"b":1}})");
    // The 29 written keys plus meetingQuestionOffFor, which is known for reading only. In the
    // default file position 10, counted from zero, is firstRunDone, so an index into one list does
    // not fit the other.
    EXPECT_EQ(known_keys().size(), 30u);
    EXPECT_EQ(known_keys().front(), "shortcut");
    EXPECT_EQ(known_keys()[10], "meetingQuestionOffFor");
    EXPECT_TRUE(is_known_key("meetingQuestionOffFor"));
    EXPECT_FALSE(is_known_key("consentFor"));
}

}  // namespace
}  // namespace velto::core::settings
