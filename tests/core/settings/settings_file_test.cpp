/*
 * Checks the way of a settings record between disk and memory, using real files in temporary
 * folders. Text goes through read_file, which sorts it into kinds and salvages what it can. load
 * adds retries, puts unusable files aside and removes old temporaries, and save writes the record
 * back. A path that load could not read is remembered outside the record, and save refuses to
 * write there until the path is readable or gone. The last tests share a fixture that starts in
 * that state and follow the merge of the file with the changes made in memory.
 */
#include "core/settings/settings_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/log.h"
#include "core/settings/accounts.h"
#include "tests/support/heap_use.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::settings {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = FileRead::Kind;

// Lists the names ending in ".bad", sorted because directory order is unspecified. The order is
// that of text, not of age: "-10.bad" comes before "-2.bad".
std::vector<std::string> bad_copies(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) {
        auto name = e.path().filename().string();
        if (name.ends_with(".bad")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Parsing throws on text that is not JSON, so a broken file fails the calling test instead of
// giving an empty value.
json file_json(const fs::path& path) { return json::parse(test::read_text(path)); }

TEST(SettingsRead, ContentDecidesTheOutcome) {
    struct Case {
        std::string content;
        Kind kind;
    };
    // Only a complete JSON object counts as settings. Other JSON values, a cut-off object, text
    // after the closing brace and an empty file do not, while an empty object with whitespace
    // around it does. A byte order mark in front of an array changes nothing.
    const std::vector<Case> cases = {
        {"[]", Kind::NoSettings},
        {"\"text\"", Kind::NoSettings},
        {"null", Kind::NoSettings},
        {"{\"playSounds\": false", Kind::NoSettings},
        {"{} x", Kind::NoSettings},
        {"", Kind::NoSettings},
        {"\xEF\xBB\xBF[]", Kind::NoSettings},
        {"{}", Kind::Found},
        {" \n{}\n ", Kind::Found},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::write_text(dir / "settings.json", c.content);
        auto read = read_file(dir / "settings.json");
        EXPECT_EQ(read.kind, c.kind) << c.content;
        if (read.kind == Kind::Found) {
            // The records are compared by the text they would be saved as, which for an empty
            // object must be that of the defaults.
            EXPECT_EQ(file_text(read.settings), file_text(Settings{}));
        }
    }
    EXPECT_EQ(read_file(dir / "nowhere/settings.json").kind, Kind::Missing);
    // A folder in the file's place gives a read error that does not depend on permissions, so it
    // also works when the tests run as root.
    fs::create_directories(dir / "folder/settings.json");
    auto folder = read_file(dir / "folder/settings.json");
    EXPECT_EQ(folder.kind, Kind::Unreadable);
    EXPECT_EQ(error_kind_name(folder.error), "IsADirectory");
}

TEST(SettingsRead, SalvagesKeyByKeyAfterAByteOrderMark) {
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // The byte order mark stands in an ordinary literal because a raw string would keep the
    // backslashes as text. The compiler joins the two literals.
    test::write_text(path,
                     "\xEF\xBB\xBF"
                     R"({
        "playSounds": "yes", "language": "fr", "language": "de", "cleanup": "Strong", "speechMode": "server",
        "voiceEditCloudFor": ["a", 1], "voiceEditLocalFor": ["b"], "meetingQuestionOffFor": [2],
        "consentFor": "x", "voiceEditCloud": true, "custom": {"k": [1]}, "launchAtLogin": false})");
    auto read = read_file(path);
    ASSERT_EQ(read.kind, Kind::Found);
    const Settings& s = read.settings;
    EXPECT_TRUE(s.playSounds);                                // refused: default
    EXPECT_EQ(s.language, std::optional<std::string>("de"));  // the last of a repeated key
    // The names of the levels are case-sensitive: "Strong" is refused and leaves the default,
    // where "strong" would be taken.
    EXPECT_EQ(s.cleanup, CleanupLevel::Standard);
    EXPECT_EQ(s.speechMode, SpeechMode::Server);
    // One element of the wrong type refuses the whole list; the valid "a" next to the 1 is not
    // kept.
    EXPECT_TRUE(s.voiceEditCloudFor.empty());
    EXPECT_EQ(s.voiceEditLocalFor, std::vector<std::string>{"b"});
    EXPECT_TRUE(s.meetingQuestionOffFor.empty());
    EXPECT_FALSE(s.launchAtLogin);
    // consentFor and voiceEditCloud are neither fields nor kept as unknown keys, so "custom" is
    // the one entry left.
    ASSERT_EQ(s.extra.size(), 1u);  // the interface keys are gone
    EXPECT_EQ(s.extra.at("custom"), json({{"k", {1}}}));
}

// The bytes a save writes for what a file held: every key set, unknown keys and Unicode, values of the
// wrong type next to good ones (each bad one gives way to its default), nulls everywhere.
TEST(SettingsRead, FileWrittenBackForEachInputIsExactlyTheKnownBytes) {
    // A pair of the text in the file before reading and the exact text expected after saving, down
    // to indentation and the missing newline at the end.
    struct Case {
        const char* input;
        const char* written;
    };
    // Known keys come out in a fixed order whatever the order of the input, and unknown ones
    // follow sorted by name, as "", "10", "Aa", "zz" in the second case. Objects inside them are
    // sorted too, so "a" moves before "b". Numbers keep their value but not their spelling: 3.5e10
    // becomes 35000000000.0, and the largest unsigned 64-bit integer survives whole. A null in an
    // unknown key is kept, while a null in a known key gives its default. Changing a default or
    // adding a key changes these texts.
    const Case cases[] = {
        {R"({"shortcut": "Alt+Space", "cleanup": "strong", "language": "de", "speechMode": "server",
             "uiLanguage": "fr", "launchAtLogin": false, "autostartRegistered": true, "playSounds": false,
             "offerMeetingNotes": false, "notificationsOn": false, "meetingQuestionOffFor": ["a1"],
             "firstRunDone": true, "closeHintShown": true, "localScreens": true, "microphone": "USB Mic",
             "meetingLanguage": "es", "meetingLanguageFor": "u1", "accountLanguage": "it",
             "accountLanguageFor": "u1", "voiceEdit": true, "voiceEditCloudFor": ["u1", "u2"],
             "voiceEditCloudAnsweredFor": ["u1"], "voiceEditLocalFor": [], "voiceEditLocalAnsweredFor": ["u3"],
             "voiceEditKeys": "Ctrl+Alt+E", "pasteLastKeys": "Ctrl+Shift+V", "meetingMicOnly": true,
             "openNoteOnStart": true, "callAutoStart": true, "meetingKeys": "Ctrl+M"})",
         R"json({
  "shortcut": "Alt+Space",
  "cleanup": "strong",
  "language": "de",
  "speechMode": "server",
  "uiLanguage": "fr",
  "launchAtLogin": false,
  "autostartRegistered": true,
  "playSounds": false,
  "offerMeetingNotes": false,
  "notificationsOn": false,
  "firstRunDone": true,
  "closeHintShown": true,
  "localScreens": true,
  "microphone": "USB Mic",
  "meetingLanguage": "es",
  "meetingLanguageFor": "u1",
  "accountLanguage": "it",
  "accountLanguageFor": "u1",
  "voiceEdit": true,
  "voiceEditCloudFor": [
    "u1",
    "u2"
  ],
  "voiceEditCloudAnsweredFor": [
    "u1"
  ],
  "voiceEditLocalFor": [],
  "voiceEditLocalAnsweredFor": [
    "u3"
  ],
  "voiceEditKeys": "Ctrl+Alt+E",
  "pasteLastKeys": "Ctrl+Shift+V",
  "meetingMicOnly": true,
  "openNoteOnStart": true,
  "callAutoStart": true,
  "meetingKeys": "Ctrl+M"
})json"},
        {R"({"zz": {"b": [1, -2, 3.5e10, true, null], "a": "ü"}, "Aa": null, "playSounds": false,
             "language": "日本語", "microphone": "Mikro \"links\" \u0001 😀", "10": 18446744073709551615,
             "consentFor": "u1", "voiceEditLocal": true, "shortcut": "A", "shortcut": "B", "": [[], {}]})",
         R"json({
  "shortcut": "B",
  "cleanup": "standard",
  "language": "日本語",
  "speechMode": "local",
  "uiLanguage": null,
  "launchAtLogin": true,
  "autostartRegistered": false,
  "playSounds": false,
  "offerMeetingNotes": true,
  "notificationsOn": true,
  "firstRunDone": false,
  "closeHintShown": false,
  "localScreens": false,
  "microphone": "Mikro \"links\" \u0001 😀",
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
  "meetingKeys": "Win+Alt+M",
  "": [
    [],
    {}
  ],
  "10": 18446744073709551615,
  "Aa": null,
  "zz": {
    "a": "ü",
    "b": [
      1,
      -2,
      35000000000.0,
      true,
      null
    ]
  }
})json"},
        {R"({"shortcut": 5, "cleanup": "Strong", "language": false, "speechMode": null, "playSounds": "no",
             "voiceEditCloudFor": ["u1", 2], "voiceEditLocalFor": ["u9"], "meetingKeys": "Ctrl+K",
             "extraKey": [1], "firstRunDone": true, "uiLanguage": "pt", "voiceEditKeys": 3})",
         R"json({
  "shortcut": "Ctrl+Win",
  "cleanup": "standard",
  "language": null,
  "speechMode": "local",
  "uiLanguage": "pt",
  "launchAtLogin": true,
  "autostartRegistered": false,
  "playSounds": true,
  "offerMeetingNotes": true,
  "notificationsOn": true,
  "firstRunDone": true,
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
  "voiceEditLocalFor": [
    "u9"
  ],
  "voiceEditLocalAnsweredFor": [],
  "voiceEditKeys": null,
  "pasteLastKeys": "Win+Alt+V",
  "meetingMicOnly": false,
  "openNoteOnStart": false,
  "callAutoStart": false,
  "meetingKeys": "Ctrl+K",
  "extraKey": [
    1
  ]
})json"},
        {R"({"shortcut": null, "cleanup": null, "language": null, "speechMode": null, "uiLanguage": null,
             "launchAtLogin": null, "autostartRegistered": null, "playSounds": null, "offerMeetingNotes": null,
             "notificationsOn": null, "meetingQuestionOffFor": null, "firstRunDone": null, "closeHintShown": null,
             "localScreens": null, "microphone": null, "meetingLanguage": null, "meetingLanguageFor": null,
             "accountLanguage": null, "accountLanguageFor": null, "voiceEdit": null, "voiceEditCloudFor": null,
             "voiceEditCloudAnsweredFor": null, "voiceEditLocalFor": null, "voiceEditLocalAnsweredFor": null,
             "voiceEditKeys": null, "pasteLastKeys": null, "meetingMicOnly": null, "openNoteOnStart": null,
             "callAutoStart": null, "meetingKeys": null, "unknownNull": null})",
         R"json({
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
  "meetingKeys": "Win+Alt+M",
  "unknownNull": null
})json"},
    };
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // The cases share one path, so from the second on the save replaces a file that already
    // exists.
    for (const auto& c : cases) {
        test::write_text(path, c.input);
        auto read = read_file(path);
        ASSERT_EQ(read.kind, Kind::Found) << c.input;
        ASSERT_TRUE(save(read.settings, path));
        EXPECT_EQ(test::read_text(path), c.written) << c.input;
    }
}

TEST(SettingsRead, SalvageOfManyUnknownKeysKeepsEveryOne) {
    // The string for playSounds is refused, so the good language and the unknown keys have to
    // survive next to a bad value.
    json object = {{"playSounds", "yes"}, {"language", "de"}};
    // The number is padded to five digits, so 7 becomes "unknown00007" and the last key is
    // "unknown07999".
    for (int i = 0; i < 8'000; ++i) object[fmt::format("unknown{:05}", i)] = i;
    test::TempDir dir;
    test::write_text(dir / "settings.json", object.dump());
    auto read = read_file(dir / "settings.json");
    ASSERT_EQ(read.kind, Kind::Found);
    EXPECT_TRUE(read.settings.playSounds);  // refused: default
    EXPECT_EQ(read.settings.language, std::optional<std::string>("de"));
    // Only the unknown keys are counted here; playSounds and language are fields and do not land
    // in extra.
    EXPECT_EQ(read.settings.extra.size(), 8'000u);
    EXPECT_EQ(read.settings.extra.at("unknown07999"), 7'999);
}

TEST(SettingsLoad, FileNestedBeyondTheDepthLimitIsPutAside) {
    velto::test::LogCapture logs;
    test::TempDir dir;
    // Nested far deeper than any reader allows: no stack runs out, the file counts as holding nothing.
    const std::string nested = R"({"extraKey":)" + std::string(30'000, '[') + std::string(30'000, ']') + "}";
    test::write_text(dir / "settings.json", nested);
    auto [s, outcome] = load(dir / "settings.json");
    EXPECT_EQ(outcome, LoadOutcome::Unusable);
    EXPECT_EQ(file_text(s), file_text(Settings{}));
    const auto copies = bad_copies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    // The copy must hold the original bytes, since it is the only place where the content still
    // exists.
    EXPECT_EQ(test::read_text(dir / copies[0]), nested);
}

TEST(SettingsLoad, RemovesTemporariesLeftByCutOffSaves) {
    test::TempDir dir;
    test::write_text(dir / "settings.json", "{}");
    // A number between "settings." and ".tmp" marks a temporary of some process. These two stand
    // for saves of other processes that never got to their rename.
    for (const char* left : {"settings.123.tmp", "settings.4567.tmp"}) test::write_text(dir / left, "{");
    const std::string own = fmt::format("settings.{}.tmp", ::getpid());
    // Near misses of the pattern: no number, a letter before the number, another stem, and a
    // further suffix. A looser match would delete files that are not temporaries of a save.
    for (const char* kept : {"settings.tmp", "settings.x1.tmp", "other.123.tmp", "settings.123.tmp.bak"})
        test::write_text(dir / kept, "{");
    test::write_text(dir / own, "{");
    EXPECT_EQ(load(dir / "settings.json").second, LoadOutcome::Read);
    EXPECT_FALSE(fs::exists(dir / "settings.123.tmp"));
    EXPECT_FALSE(fs::exists(dir / "settings.4567.tmp"));
    for (const char* kept : {"settings.tmp", "settings.x1.tmp", "other.123.tmp", "settings.123.tmp.bak"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_TRUE(fs::exists(dir / own));  // a save of this process may be under way
}

TEST(SettingsLoad, OutcomesAndWhatIsLeftOnDisk) {
    velto::test::LogCapture logs;
    test::TempDir dir;
    {
        // Loading a file that does not exist must not create its folder; that is left to the first
        // save.
        auto [s, outcome] = load(dir / "no-folder/settings.json");
        EXPECT_EQ(outcome, LoadOutcome::NoFile);
        EXPECT_FALSE(fs::exists(dir / "no-folder"));
    }
    {
        // The number for playSounds is refused, but one bad value does not make the file unusable,
        // so the outcome is still Read.
        test::write_text(dir / "settings.json", R"({"language": "nl", "playSounds": 1})");
        auto [s, outcome] = load(dir / "settings.json");
        EXPECT_EQ(outcome, LoadOutcome::Read);
        EXPECT_EQ(s.language, std::optional<std::string>("nl"));
    }
    {
        test::write_text(dir / "settings.json", "not json");
        auto [s, outcome] = load(dir / "settings.json");
        EXPECT_EQ(outcome, LoadOutcome::Unusable);
        // The file is moved, not copied: the name is free again and a later save can write there.
        EXPECT_FALSE(fs::exists(dir / "settings.json"));
        const auto copies = bad_copies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::read_text(dir / copies[0]), "not json");
        // Only a file that could not be read and still stands in its place is remembered. This one
        // was put aside, so saves are not blocked.
        EXPECT_FALSE(is_remembered_unreadable(dir / "settings.json"));
        EXPECT_TRUE(logs.contains(
            "settings: the file holds no settings; it is kept as settings.json.<time>.bad, the defaults are used"));
    }
}

// A settings file larger than any settings file can be (a 40 MB text as a member's value) is not
// read: it is put aside with its bytes, the defaults are used, and the next save writes no byte of it.
TEST(SettingsLoad, AFileLargerThanSettingsCanBeIsPutAsideUnreadAndNotWrittenBack) {
    velto::test::LogCapture logs;
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // The text is valid JSON with a good language in front. If it were parsed, language would be
    // "nl", so the empty value below shows that the content was not used.
    const std::string hostile = R"({"language": "nl", "x": ")" + std::string(40'000'000, 'a') + R"("})";
    test::write_text(path, hostile);
    // The optional carries the result out of the lambda, which has to run inside the heap
    // measurement.
    std::optional<std::pair<Settings, LoadOutcome>> loaded;
    const auto use =
        velto::test::heap_use_of([&] { loaded = load(path, {.sleep = [](std::chrono::milliseconds) {}}); });
    ASSERT_TRUE(loaded);
    // Bound by reference, so the change to s below is made in the loaded record itself.
    auto& [s, outcome] = *loaded;
    EXPECT_EQ(outcome, LoadOutcome::Unusable);
    EXPECT_EQ(s.language, std::nullopt);
    EXPECT_TRUE(s.extra.empty());
    const auto copies = bad_copies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::file_size(dir / copies[0]), hostile.size());
    EXPECT_TRUE(logs.contains("settings: the file is larger than the 1048576 bytes a settings file holds"));
    // The measurement can come back empty, and then the limit is not checked. Otherwise the peak
    // must stay under 1 MiB, far below the 40 MB a full read would need.
    if (use) {
        EXPECT_LT(use->peak, 1u << 20);
    }
    s.language = "de";
    ASSERT_TRUE(save(s, path));
    // The defaults and one language fit easily in 4096 bytes; had the long value been carried
    // along in extra, the file would be about 40 MB.
    EXPECT_LT(fs::file_size(path), 4096u);
    EXPECT_EQ(file_json(path)["language"], "de");
    EXPECT_EQ(test::read_text(dir / copies[0]), hostile);
}

TEST(SettingsLoad, RetriesAnUnreadableFileThenRemembersIt) {
    velto::test::LogCapture logs;
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // A folder under the file's name makes each attempt fail until it is replaced.
    fs::create_directories(path);

    // Readable again after the second wait: read on the third attempt.
    int waits = 0;
    // The hook takes the place of the real pause, which keeps the test fast and lets it change the
    // disk between two attempts. The first attempt fails and waits, the second fails and waits,
    // and during that second wait the folder becomes a file that the third attempt reads.
    auto [s, outcome] = load(path, {.sleep = [&](std::chrono::milliseconds wait) {
                                 EXPECT_EQ(wait, std::chrono::milliseconds(200));
                                 if (++waits == 2) {
                                     fs::remove(path);
                                     test::write_text(path, R"({"uiLanguage": "es"})");
                                 }
                             }});
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(outcome, LoadOutcome::Read);
    EXPECT_EQ(s.uiLanguage, std::optional<std::string>("es"));

    // Here nothing ever changes on disk, so the load waits three times, gives up and uses the
    // defaults.
    const auto stuck = dir / "stuck/settings.json";
    fs::create_directories(stuck);
    waits = 0;
    auto [defaults, unusable] = load(stuck, {.sleep = [&](std::chrono::milliseconds) { ++waits; }});
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(unusable, LoadOutcome::Unusable);
    // The doubled slash shows that another spelling of the same path is still recognized.
    EXPECT_TRUE(is_remembered_unreadable(dir / "stuck//settings.json"));
    // What could not be read stays where it is; it is not renamed to a ".bad" copy.
    EXPECT_TRUE(fs::is_directory(stuck));
    EXPECT_TRUE(
        logs.contains("settings: the file could not be read (IsADirectory); the defaults are used until it can be, "
                      "not saved over it"));
}

TEST(SettingsPutAside, KeepsTheFourNewestCopiesByAgeAndNumbersSameSecondCopies) {
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // Older copies, the last five made within one second in the order plain, -2, -3, -4, -10. As text
    // "-10" sorts first, but it is the newest; the oldest is the plain name.
    for (const char* name : {"settings.json.20240101-000000.bad", "settings.json.20240105-120000.bad",
                             "settings.json.20240105-120000-2.bad", "settings.json.20240105-120000-3.bad",
                             "settings.json.20240105-120000-4.bad", "settings.json.20240105-120000-10.bad"})
        test::write_text(dir / name, name);
    // This name lacks the ".bad" ending, so it must neither be counted nor removed.
    test::write_text(dir / "settings.json.keep", "other");

    using namespace std::chrono;
    // One fixed time for the three calls, so that they fall in the same second and have to be told
    // apart by number.
    const auto now = system_clock::now();
    const auto name = put_aside_name(path, now);
    EXPECT_EQ(bad_copies(dir.path()),
              (std::vector<std::string>{"settings.json.20240105-120000-10.bad", "settings.json.20240105-120000-2.bad",
                                        "settings.json.20240105-120000-3.bad", "settings.json.20240105-120000-4.bad"}));
    EXPECT_TRUE(fs::exists(dir / "settings.json.keep"));

    const std::string first = name.filename().string();
    ASSERT_TRUE(first.starts_with("settings.json.") && first.ends_with(".bad")) << first;
    // "settings.json." is 14 characters long and the stamp 15: eight digits for the date, a hyphen
    // at index 8, six digits for the time.
    const std::string stamp = first.substr(14, 15);
    EXPECT_EQ(stamp[8], '-');
    // put_aside_name only picks a name and prunes; it does not create the file. The test writes it
    // so that the next call finds the name taken and moves on to "-2".
    test::write_text(name, "x");
    EXPECT_EQ(put_aside_name(path, now).filename().string(), "settings.json." + stamp + "-2.bad");
    test::write_text(dir / ("settings.json." + stamp + "-2.bad"), "x");
    EXPECT_EQ(put_aside_name(path, now).filename().string(), "settings.json." + stamp + "-3.bad");
    // The newest copies survive the pruning of the third call.
    EXPECT_TRUE(fs::exists(name));
    EXPECT_TRUE(fs::exists(dir / ("settings.json." + stamp + "-2.bad")));
}

TEST(SettingsSave, WritesTheFileFormThroughAProcessTemporary) {
    test::TempDir dir;
    // Neither folder exists yet, so the save has to create both.
    const auto path = dir / "new/folder/settings.json";
    Settings s;
    s.extra["beta"] = json::array({1});
    s.playSounds = false;
    ASSERT_TRUE(save(s, path));
    EXPECT_EQ(test::read_text(path), file_text(s));
    // Unknown keys end the file, and no newline follows the closing brace.
    EXPECT_TRUE(test::read_text(path).ends_with("\n  \"beta\": [\n    1\n  ]\n}"));
    // The temporary has to be gone after a successful save, moved over the real name and not left
    // beside it.
    EXPECT_FALSE(fs::exists(path.parent_path() / fmt::format("settings.{}.tmp", getpid())));
    // The record was never loaded, so its first save counts what differs from the defaults.
    EXPECT_EQ(s.changed_keys, (std::set<std::string>{"beta", "playSounds"}));
    ASSERT_TRUE(s.file_image);
    // The image is the state the next save compares with; if it lagged behind, old changes would
    // be counted again or new ones missed.
    EXPECT_EQ(*s.file_image, to_json(s));

    // The next save counts only what changed since; a hint adds its keys and the keys changed since `previous`.
    const Settings before = s;
    s.language = "pt";
    // language differs from `before`, and launchAtLogin is counted because the hint names it,
    // although its value is the same. The two keys from the first save stay, which makes four.
    ASSERT_TRUE(save(s, path, SaveHint{&before, {"launchAtLogin"}}));
    EXPECT_EQ(s.changed_keys, (std::set<std::string>{"beta", "language", "launchAtLogin", "playSounds"}));

    // A file changed meanwhile by another program is written over with the record in memory.
    test::write_text(path, R"({"language": "it"})");
    ASSERT_TRUE(save(s, path));
    EXPECT_EQ(file_json(path)["language"], "pt");
}

TEST(SettingsSave, ConcurrentSavesNeverTearTheFile) {
    // Every save of the process shares one temporary name; saves from many threads must still leave a whole file.
    test::TempDir dir;
    const auto path = file_in(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            Settings s;
            // Each thread writes its own letter at its own length, from 200 times 'a' to 1200
            // times 'f', so a mix of two saves or a leftover tail would show.
            s.shortcut = std::string(200 * (t + 1), static_cast<char>('a' + t));
            for (int i = 0; i < 15; ++i) EXPECT_TRUE(save(s, path));
        });
    }
    for (auto& th : threads) th.join();
    // Read only after all threads are joined, when no save can be under way.
    auto read = read_file(path);
    ASSERT_EQ(read.kind, Kind::Found);
    // Which thread wins is open. The file must only equal the text made from its own content,
    // which a torn or partly overwritten file would not.
    EXPECT_EQ(test::read_text(path), file_text(read.settings));
    EXPECT_FALSE(fs::exists(dir / fmt::format("settings.{}.tmp", getpid())));
}

TEST(SettingsSave, KeysThatDiffer) {
    // "a" is equal and left out. "b" differs deep inside but is reported by its top-level name,
    // "c" is missing on the right, which is not the same as null, and "d" exists only on the
    // right.
    EXPECT_EQ(keys_that_differ(json{{"a", 1}, {"b", {{"x", {1, 2}}}}, {"c", nullptr}},
                               json{{"a", 1}, {"b", {{"x", {1, 3}}}}, {"d", false}}),
              (std::set<std::string>{"b", "c", "d"}));
}

// A start with a file that cannot be read; changes are made while it stays unreadable, then it becomes readable.
class UnreadableAtStart : public ::testing::Test {
protected:
    // Puts a folder in the file's place and loads it without real pauses, so that the path is
    // remembered as unreadable before each test. A failed assertion here skips the test body.
    void SetUp() override {
        fs::create_directories(path);
        auto [s, outcome] = load(path, {.sleep = [](std::chrono::milliseconds) {}});
        ASSERT_EQ(outcome, LoadOutcome::Unusable);
        record = std::move(s);
    }
    // Removing works only while the folder is empty. The path stays remembered as unreadable; it
    // is the next save that finds the file readable.
    void make_readable(const std::string& text) {
        fs::remove(path);
        test::write_text(path, text);
    }
    // Must stay declared before path, whose initializer uses it, since members are initialized in
    // the order of declaration.
    test::TempDir dir;
    fs::path path = dir / "settings.json";
    Settings record;
};

TEST_F(UnreadableAtStart, NeverWrittenOverThenMergedWithThisRunsChanges) {
    record.playSounds = false;
    // Although refused, this save matters: fields are assigned directly, so the call is where the
    // change of playSounds from its default can be noticed. Without it, the later return to true
    // would look like no change at all.
    auto refused = save(record, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SaveError::Kind::Other);
    EXPECT_EQ(refused.error().text(), "the settings file could not be read nor put aside; not written over");
    EXPECT_TRUE(fs::is_directory(path));
    // No image, because nothing was written that the record could be compared with.
    EXPECT_FALSE(record.file_image);

    // Turned back on: equal to the default, but still counted as changed in this run.
    record.playSounds = true;
    record.voiceEditLocalFor = {"b"};
    EXPECT_FALSE(save(record, path));
    record.notificationsOn = false;
    // "b" was added in this run and is now taken out again, which leaves a removal that also has
    // to apply to the "b" in the file.
    set_voice_edit_answers(record, "b", {});
    set_voice_edit_answers(record, "c", {.local = true});
    EXPECT_FALSE(save(record, path));

    velto::test::LogCapture logs;
    // The values clash with the record on purpose: playSounds and notificationsOn hold the
    // opposite, and voiceEditLocalFor contains the id that was removed in memory.
    make_readable(R"({"language": "fr", "playSounds": false, "cleanup": "strong", "notificationsOn": true,
                      "voiceEditLocalFor": ["a", "b"], "voiceEditCloudFor": ["z"], "fromFile": 7})");
    ASSERT_TRUE(save(record, path));
    EXPECT_TRUE(logs.contains(
        "settings: the file that could not be read at the start is readable again; its settings are used"));
    EXPECT_FALSE(is_remembered_unreadable(path));

    const json written = file_json(path);
    EXPECT_EQ(written["language"], "fr");          // the file's, this run left it alone
    EXPECT_EQ(written["cleanup"], "strong");       // default in the record, not changed: the file's
    EXPECT_EQ(written["playSounds"], true);        // changed in this run, even though back at its default
    EXPECT_EQ(written["notificationsOn"], false);  // changed in this run
    // Lists are merged entry by entry and not replaced: the file's "a" and "b", less the removed
    // "b", plus the "c" added in this run.
    EXPECT_EQ(written["voiceEditLocalFor"], json({"a", "c"}));
    // "z" was never touched in this run, so an empty list in the record must not wipe it from the
    // file.
    EXPECT_EQ(written["voiceEditCloudFor"], json({"z"}));
    EXPECT_EQ(written["fromFile"], 7);
    // The merge also flows back into the record, so the program goes on with the file's language.
    EXPECT_EQ(record.language, std::optional<std::string>("fr"));
    EXPECT_TRUE(record.changed_keys.contains("playSounds"));
    // Removals and changed keys outlast the merge; a successful save does not clear them.
    EXPECT_TRUE(record.removed_entries.contains({"voiceEditLocalFor", "b"}));
    EXPECT_EQ(test::read_text(path), file_text(record));

    // From now on plain saves.
    record.language = "en";
    // The path is no longer remembered as unreadable, so the record is written without another
    // merge.
    ASSERT_TRUE(save(record, path));
    EXPECT_EQ(file_json(path)["language"], "en");
}

TEST_F(UnreadableAtStart, FileThatHoldsNoSettingsIsPutAsideByTheSave) {
    velto::test::LogCapture logs;
    // The file can be read now but holds no settings, so there is nothing to merge. It has to be
    // moved away before the record takes its name.
    make_readable("garbage");
    record.firstRunDone = true;
    ASSERT_TRUE(save(record, path));
    EXPECT_TRUE(logs.contains("settings: the file that held no settings is now kept as settings.json.<time>.bad"));
    const auto copies = bad_copies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::read_text(dir / copies[0]), "garbage");
    EXPECT_EQ(file_json(path)["firstRunDone"], true);
}

TEST_F(UnreadableAtStart, FileGoneMeanwhileIsSimplyWritten) {
    // With nothing left at the path there is nothing to protect, so the save goes through and the
    // path is forgotten as unreadable.
    fs::remove(path);
    ASSERT_TRUE(save(record, path));
    EXPECT_EQ(test::read_text(path), file_text(Settings{}));
    EXPECT_FALSE(is_remembered_unreadable(path));
}

}  // namespace
}  // namespace velto::core::settings
