/*
 * Checks the interface texts from two sides: what the lookups return for a language and key, and
 * whether the data tables behind them are complete and consistent. Five languages share one sorted
 * table, which builtin() and row() read directly; each further language has a JSON table of its
 * own, and the menu has tables of quoted lines. Many expected texts are taken from the tables
 * through row(), so a reworded translation does not break a lookup test, while the sentences
 * written out here pin the exact wording. The table tests compare each translation with the
 * English text, above all by its placeholders, since a lost one would leave a number or a host out
 * of the message.
 */
#include "app/ui/ui_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <thread>

#include "app/ui/native_strings.h"
#include "app/ui/texts_data.h"
#include "core/base/unicode.h"

namespace velto::app::ui {
namespace {

using texts_data::BuiltinRow;

std::span<const BuiltinRow> builtin() { return {texts_data::kBuiltinRows, texts_data::kBuiltinCount}; }

// Scans from the front instead of using the lookup under test, so it finds a key even if the
// table's sort order is broken. The result refers into the table itself.
const BuiltinRow& row(std::string_view key) {
    const auto rows = builtin();
    const auto at = std::ranges::find(rows, key, &BuiltinRow::key);
    EXPECT_NE(at, rows.end()) << key;
    return *at;
}

// The placeholders of a text ("{n}", "{apiHost}"), sorted; a brace outside one is "?".
std::multiset<std::string> placeholders(std::string_view text) {
    // A multiset, so a placeholder used twice must appear twice in the translation too, while word
    // order stays free. For example "{n} }" gives "?" and "{n}".
    std::multiset<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{' && text[i] != '}') continue;
        const auto end = text.find('}', i);
        const auto name = text.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
        // Only letters count as a name: "{}", "{a1}" and an unclosed "{n" each turn into "?"
        // marks, which then differ from a well-formed English text.
        const bool letters =
            text[i] == '{' && end != std::string_view::npos && !name.empty() &&
            std::ranges::all_of(name, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        out.insert(letters ? std::string(text.substr(i, end - i + 1)) : "?");
        // Jumps to the closing brace of a placeholder just taken; otherwise the next rounds would
        // meet that brace alone and add a "?".
        if (letters) i = end;
    }
    return out;
}

// Parses the raw table afresh, without going through ui_words_more::text. The language list and
// the table list run in parallel, so a position in one is the index into the other. A table that
// does not parse fails the test and comes back empty.
ui_words_more::Table table_of(std::string_view language) {
    const auto& codes = texts_data::kFurtherLanguages;
    const auto at = std::ranges::find(codes, language);
    auto table = ui_words_more::parse_table(texts_data::kWordsTables[at - codes.begin()]);
    EXPECT_TRUE(table.has_value()) << language << ": " << table.error();
    return table.value_or(ui_words_more::Table{});
}

TEST(UiWords, LooksUpByExactLanguageWithEnglishLastAndNothingForAnUnknownKey) {
    EXPECT_EQ(ui_words::text("de", "still.end"), row("still.end").de);
    EXPECT_NE(ui_words::text("de", "still.end"), "End");
    // Tags are matched as they stand: neither "DE" nor "de-AT" reaches the German texts, so a
    // caller has to reduce a system tag to its plain code first.
    for (const auto language : {"en", "xx", "DE", "de-AT", ""}) {
        EXPECT_EQ(ui_words::text(language, "still.end"), "End") << language;
        EXPECT_EQ(ui_words::text(language, "tray.open"), "Open velto") << language;
    }
    EXPECT_EQ(ui_words::text("fr", "tray.open"), row("tray.open").fr);
    EXPECT_EQ(ui_words::text("nl", "tray.open"), row("tray.open").nl);
    // Keys only the further tables hold: the Italian text, nothing in English and German.
    EXPECT_FALSE(ui_words::text("it", "keyName.win").empty());
    EXPECT_EQ(ui_words::text("en", "keyName.win"), "");
    EXPECT_EQ(ui_words::text("de", "keyName.win"), "");
    // "fil" has three letters and still reaches its table.
    EXPECT_EQ(ui_words::text("fil", "tray.signIn"), ui_words_more::text("fil", "tray.signIn").value());
    EXPECT_NE(ui_words::text("fil", "tray.signIn"), "Sign in");
    EXPECT_NE(ui_words::text("zh", "tray.signIn"), "Sign in");
    // other_text answers nothing for English and German even though both have the key, but does
    // answer for Spanish, which sits in the same built-in rows.
    EXPECT_EQ(ui_words::other_text("en", "tray.open"), std::nullopt);
    EXPECT_EQ(ui_words::other_text("de", "tray.open"), std::nullopt);
    EXPECT_EQ(ui_words::other_text("es", "tray.open"), row("tray.open").es);
    // ui_words_more knows only the further languages; French is built in, so it has nothing there
    // and no fallback steps in.
    EXPECT_EQ(ui_words_more::text("fr", "tray.open"), std::nullopt);
    EXPECT_TRUE(ui_words_more::text("ar", "tray.tipWaitingMany.many").has_value());
    EXPECT_EQ(ui_words_more::text("it", "tray.tipWaitingMany.many"), std::nullopt);
    // A plural variant is a key of the further tables only: no other language holds it.
    for (const auto language : {"en", "de", "fr", "he", "it"}) {
        EXPECT_EQ(ui_words::text(language, "tray.tipWaitingMany.many"), "") << language;
        EXPECT_EQ(ui_words::text(language, "no.suchKey"), "") << language;
    }
}

// Blankness is judged at lookup, on the unescaped text: a space, U+3000 and a tab make "a.blank"
// missing. A text that is not blank keeps its outer spaces, so the second "a.one" is " y ". White
// space after the closing brace is accepted.
TEST(UiWords, ABlankTranslationCountsAsMissingAndALaterDuplicateWins) {
    const auto table =
        ui_words_more::parse_table("{\"a.one\": \"x\", \"a.blank\": \" \\u3000\\t\", \"a.one\": \" y \"}\r\n\t ");
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(ui_words_more::lookup(*table, "a.one"), " y ");
    EXPECT_EQ(ui_words_more::lookup(*table, "a.blank"), std::nullopt);
    EXPECT_EQ(ui_words_more::lookup(*table, "a.none"), std::nullopt);
    // Refused as a whole: a value that is not a string, text after the object, an array at the
    // top, and an object left open.
    for (const auto bad : {R"({"a.b": 1})", R"({"a.b": "x"} x)", R"(["a"])", R"({"a.b": "x")"})
        EXPECT_FALSE(ui_words_more::parse_table(bad).has_value()) << bad;
}

TEST(UiWords, TwoThreadsAskingANewLanguageAtOnceParseItOnce) {
    // The views are read after both threads have ended, so the texts they point at must live in
    // the shared table and not in anything a thread owns.
    std::string_view first, second;
    std::thread a([&] { first = ui_words::text("sw", "tray.quit"); });
    std::thread b([&] { second = ui_words::text("sw", "tray.open"); });
    a.join();
    b.join();
    // The threads ask for different keys of one language, so a count of 1 shows that loading is
    // tied to the language, not to the key.
    EXPECT_EQ(ui_words_more::load_count("sw"), 1u);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(second, "Open velto");
    EXPECT_EQ(ui_words_more::load_count("fr"), 0u);  // built in: never parsed
}

TEST(UiWords, FillsTheCataloguesOwnMarks) {
    // The second argument goes in where the text has {apiHost}. A text without that mark ignores
    // it, as the "x" here shows.
    EXPECT_EQ(fill_marks(ui_words::text("en", "network.refused"), "api.example.test"),
              "This network blocks velto. Ask IT to allow api.example.test.");
    EXPECT_EQ(fill_marks(ui_words::text("en", "signin.disabled"), "x"),
              "This velto account is switched off. Please write to support@velto.app.");
    // A placeholder that its caller fills stays.
    EXPECT_EQ(fill_marks("{host} {apiHost}", "h"), "{host} h");
}

TEST(TextTables, TheBuiltInTableHoldsEveryKeyInFiveLanguagesSortedForTheSearch) {
    const auto rows = builtin();
    // The areas expected further down add up to this same 222, so a new key means changing both
    // this number and the count of its area.
    ASSERT_EQ(rows.size(), 222u);
    std::map<std::string, int> areas;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (i > 0) {
            const auto& p = rows[i - 1];
            // Shorter keys come first, and keys of equal length go by their characters:
            // "tray.open" and "tray.quit" (9 each), then "tray.signIn" (11). The comparison is
            // strict, so a duplicate key fails as well.
            EXPECT_TRUE(p.key.size() < r.key.size() || (p.key.size() == r.key.size() && p.key < r.key)) << r.key;
        }
        // The shortest and longest key lengths allowed in the table; "tray.open" is right at the
        // lower end. A key outside this range needs these bounds changed with it.
        EXPECT_GE(r.key.size(), 9u);
        EXPECT_LE(r.key.size(), 29u);
        for (const auto text : {r.en, r.de, r.fr, r.es, r.nl}) {
            EXPECT_FALSE(core::base::trim_white(text).empty()) << r.key;
            EXPECT_EQ(placeholders(text), placeholders(r.en)) << r.key << ": " << text;
        }
        // The area is the part before the first dot, so "tray.open" counts for "tray". A misspelt
        // area shows up as an extra entry in the comparison below.
        ++areas[std::string(r.key.substr(0, r.key.find('.')))];
    }
    const std::map<std::string, int> expected{
        {"tray", 26},   {"still", 3},     {"call", 5},       {"calendar", 7}, {"idle", 5},     {"dictation", 11},
        {"error", 16},  {"pasteLast", 1}, {"meeting", 68},   {"velto", 2},    {"download", 2}, {"notify", 8},
        {"network", 4}, {"signin", 20},   {"signOut", 1},    {"account", 1},  {"app", 1},      {"firstRun", 1},
        {"update", 5},  {"web", 2},       {"voiceEdit", 24}, {"runtime", 8},  {"bluetooth", 1}};
    EXPECT_EQ(areas, expected);
    EXPECT_EQ(row("tray.checkUpdates").en, "Check for updates…");
    EXPECT_EQ(row("tray.tipWaitingMany").en, "{n} recordings are waiting to upload – open velto");
    EXPECT_EQ(row("network.proxyAuth").en,
              "Your network's proxy wants a sign-in that velto can't give. Ask IT to allow {apiHost} without it.");
    EXPECT_EQ(row("error.micPrivacy").en,
              "Windows is keeping the microphone from velto, or it is muted. Turn on Settings > Privacy & security > "
              "Microphone > “Let desktop apps access your microphone”, or ask your IT.");
    EXPECT_TRUE(placeholders(row("tray.tipWaitingOne").en).empty());
}

// Languages written in a script of their own: most of their texts hold a letter beyond ASCII.
bool own_script(std::string_view language) {
    static const std::set<std::string_view> codes{"ar", "bg", "bn", "el", "fa", "gu", "he", "hi", "ja", "kn", "ko",
                                                  "ml", "mr", "pa", "ru", "sr", "ta", "te", "th", "uk", "ur", "zh"};
    return codes.contains(language);
}

TEST(TextTables, EveryFurtherTableHoldsEveryKeyWithTheEnglishPlaceholders) {
    // The plural forms a language must have beside the plain key, which serves every category not
    // listed. Arabic 100 is "other", for instance, and uses plain "tray.tipWaitingMany".
    const std::map<std::string_view, std::vector<std::string>> variants{{"ar", {"zero", "two", "few", "many"}},
                                                                        {"he", {"two"}},
                                                                        {"sl", {"two", "few"}},
                                                                        {"hr", {"few"}},
                                                                        {"ro", {"few"}},
                                                                        {"sk", {"few"}}};
    // Keys that every further table must hold in addition to the built-in ones and any plural
    // variants.
    const std::vector<std::string> extra{"caps.ctrl",         "caps.shift",    "caps.space",    "caps.rightCtrl",
                                         "caps.rightAlt",     "keyName.ctrl",  "keyName.win",   "keyName.rightAlt",
                                         "keyName.rightCtrl", "keyName.shift", "keyName.space", "meeting.titleOn"};
    for (std::size_t i = 0; i < texts_data::kFurtherCount; ++i) {
        const auto language = texts_data::kFurtherLanguages[i];
        SCOPED_TRACE(std::string(language));
        // An ASSERT leaves the whole test, so after an empty table the languages behind it are not
        // checked in that run.
        ASSERT_FALSE(texts_data::kWordsTables[i].empty());
        const auto table = table_of(language);
        std::set<std::string> want(extra.begin(), extra.end());
        for (const auto& r : builtin()) want.insert(std::string(r.key));
        if (const auto v = variants.find(language); v != variants.end())
            for (const auto& c : v->second) want.insert("tray.tipWaitingMany." + c);
        std::set<std::string> have;
        std::size_t english = 0, scripted = 0;
        for (const auto& [key, text] : table) {
            have.insert(key);
            EXPECT_FALSE(core::base::trim_white(text).empty()) << key;
            std::multiset<std::string> wanted;
            // Keys without a built-in row cannot be compared with English, so their placeholders
            // are set here. Every plural variant must keep {n}, even one for a fixed number such
            // as "two"; the key names must have no placeholder at all.
            if (key == "meeting.titleOn")
                wanted = {"{date}"};
            else if (key.starts_with("tray.tipWaitingMany"))
                wanted = {"{n}"};
            else if (!key.starts_with("caps.") && !key.starts_with("keyName."))
                wanted = placeholders(row(key).en);
            EXPECT_EQ(placeholders(text), wanted) << key << ": " << text;
            // Only keys with a row of their own can be compared with the English text. The plain
            // plural key is included, since the excluded prefix ends in a dot.
            if (!key.starts_with("caps.") && !key.starts_with("keyName.") && key != "meeting.titleOn" &&
                !key.starts_with("tray.tipWaitingMany."))
                english += text == row(key).en;
            // In UTF-8 every character beyond ASCII starts with a byte of 0xC0 or more, so one
            // such byte marks the text. The cast matters where char is signed, as these bytes
            // would be negative.
            scripted += std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0xC0; });
        }
        // Compares both ways: a missing key fails, and so does one left over that no built-in row,
        // extra or variant accounts for.
        EXPECT_EQ(have, want);
        // Some words are rightly the same as in English. With 234 texts the integer division gives
        // 23, so up to 22 may match.
        EXPECT_LT(english, table.size() / 10) << "mostly English";
        if (own_script(language)) {
            EXPECT_GT(scripted, table.size() * 9 / 10) << "mostly in its own script";
        }
    }
}

// A dictation kept for another try says where its Try again is: in Settings, under Dictation, with
// the word the tray's Settings entry shows in that language.
TEST(TextTables, AKeptDictationNamesTheSettingsPartOfItsTryAgainInEveryLanguage) {
    std::vector<std::string_view> languages{"en", "de", "fr", "es", "nl"};
    languages.insert(languages.end(), texts_data::kFurtherLanguages.begin(), texts_data::kFurtherLanguages.end());
    for (const auto language : languages) {
        auto settings = ui_words::text(language, "tray.settings");
        // The ellipsis is one character but three bytes in UTF-8, so its size is taken from the
        // literal; removing a single byte would leave a broken character and the search below
        // would fail.
        if (settings.ends_with("…")) settings.remove_suffix(std::string_view("…").size());
        for (const auto key : {"dictation.kept", "dictation.keptEarlier"}) {
            const auto text = ui_words::text(language, key);
            // The arrow is part of the search, so the settings word must stand directly before it
            // and not just somewhere in the sentence.
            EXPECT_NE(text.find(std::string(settings) + " → "), std::string_view::npos)
                << language << " " << key << ": " << text;
            EXPECT_EQ(text.find("velto page"), std::string_view::npos) << language << " " << key;
        }
    }
    EXPECT_EQ(ui_words::text("en", "dictation.kept"),
              "The recording is kept – you can try again in “Settings → Dictation”.");
}

TEST(TextTables, EveryMenuStringsTableTranslatesTheTwentyFourItems) {
    for (std::size_t i = 0; i < texts_data::kMenuCount; ++i) {
        const auto language = texts_data::kMenuLanguages[i];
        SCOPED_TRACE(std::string(language));
        ASSERT_FALSE(texts_data::kMenuTables[i].empty());
        const auto table = native_strings::parse(texts_data::kMenuTables[i]);
        // Exactly 24 entries, so together with the lookups below no item is missing and none is
        // extra.
        EXPECT_EQ(table.size(), 24u);
        std::size_t english = 0;
        for (const auto& item : native_strings::kMenuItems) {
            const auto text = native_strings::text(language, item.source);
            ASSERT_TRUE(text.has_value()) << item.source;
            const auto marks = [](std::string_view t) {
                std::size_t n = 0;
                // Counts the "%@" marks. Each search resumes two characters on, past the mark just
                // found. A translation with another count would lose its value or show a bare
                // mark.
                for (auto at = t.find("%@"); at != std::string_view::npos; at = t.find("%@", at + 2)) ++n;
                return n;
            };
            EXPECT_EQ(marks(*text), marks(item.source)) << *text;
            english += *text == item.source;
        }
        // The English table repeats its sources by nature; any other language may share at most
        // five of the 24 with English.
        if (language != "en") {
            EXPECT_LT(english, 6u);
        }
    }
}

TEST(MenuText, EnglishAndGermanFromTheCatalogueOthersFromTheMenuStringsFirst) {
    EXPECT_EQ(ui_words::menu_text("en", "tray.checkUpdates"), "Check for updates…");
    EXPECT_EQ(ui_words::menu_text("en", "tray.tipRecording"), "Recording {time}");
    EXPECT_EQ(ui_words::menu_text("de", "tray.tipRecording"), row("tray.tipRecording").de);
    for (const auto language : {"fr", "fil", "ar", "ja"}) {
        // The menu strings mark the value with "%@", the catalogue with "{time}". menu_text must
        // hand out the catalogue's form whichever source the text came from, so the expected text
        // is converted the same way.
        const auto native = native_strings::text(language, "Recording %@").value();
        std::string expected = native;
        expected.replace(expected.find("%@"), 2, "{time}");
        EXPECT_EQ(ui_words::menu_text(language, "tray.tipRecording"), expected) << language;
        // Not among the 24: the catalogue's.
        EXPECT_EQ(ui_words::menu_text(language, "tray.connectVelto"), ui_words::text(language, "tray.connectVelto"));
    }
    // With no menu strings for "xx", the catalogue answers with its English text; a key known
    // nowhere gives an empty text.
    EXPECT_EQ(ui_words::menu_text("xx", "tray.open"), "Open velto");
    EXPECT_EQ(ui_words::menu_text("fr", "no.suchKey"), "");
}

TEST(CountedText, PicksThePluralVariantWhereTheTableHasOne) {
    // For 2, Arabic has the category "two", so the key becomes "tray.tipWaitingMany.two" and its
    // {n} turns into "2". The 100 below is "other", has no variant and takes the plain key, so the
    // two texts must differ.
    std::string ar_two(ui_words_more::text("ar", "tray.tipWaitingMany.two").value());
    ar_two.replace(ar_two.find("{n}"), 3, "2");
    EXPECT_EQ(ui_words::counted_text("ar", "tray.tipWaitingMany", 2), ar_two);
    EXPECT_NE(ui_words::counted_text("ar", "tray.tipWaitingMany", 2),
              ui_words::counted_text("ar", "tray.tipWaitingMany", 100));
    // ru 3 is "few", which the Russian table does not have: the plain key.
    std::string ru(ui_words::text("ru", "tray.tipWaitingMany"));
    ru.replace(ru.find("{n}"), 3, "3");
    EXPECT_EQ(ui_words::counted_text("ru", "tray.tipWaitingMany", 3), ru);
    EXPECT_EQ(ui_words::counted_text("en", "tray.tipWaitingMany", 12),
              "12 recordings are waiting to upload – open velto");
    EXPECT_EQ(ui_words::counted_text("en", "no.suchKey", 12), "");
}

// The category decides which variant key counted_text tries, so a wrong rule here shows the wrong
// grammar without any error. A language without a rule of its own gets a plain answer instead of a
// failure.
TEST(PluralCategory, FollowsEachLanguagesRule) {
    struct Case {
        const char* language;
        std::vector<std::uint64_t> counts;
        const char* category;
    };
    // The counts sit on the edges of each rule. Russian goes by the last digits: 21 is "one", yet
    // 11 and 111 are "many", and 104 is "few" but 112 is not. Polish takes only 1 itself as "one",
    // so 21 is "many"; Czech does not look at last digits, so 22 is "other". Slovenian and Arabic
    // use the last two: 102 is "two" in Slovenian, 110 is "few" in Arabic. Region tags and
    // capitals are not resolved: 5 is "many" for "ru" but "other" for "ru-RU" and "RU".
    const Case cases[] = {
        {"ru", {1, 21}, "one"},
        {"ru", {11, 111, 12, 13, 14, 112, 0, 5, 100}, "many"},
        {"ru", {2, 22, 104}, "few"},
        {"uk", {21}, "one"},
        {"pl", {1}, "one"},
        {"pl", {21, 12, 0}, "many"},
        {"pl", {22}, "few"},
        {"cs", {0, 5, 22}, "other"},
        {"cs", {2, 3, 4}, "few"},
        {"sk", {1}, "one"},
        {"sl", {1, 101}, "one"},
        {"sl", {102}, "two"},
        {"sl", {103, 104}, "few"},
        {"sl", {5, 100}, "other"},
        {"hr", {21}, "one"},
        {"sr", {22}, "few"},
        {"hr", {11, 5}, "other"},
        {"lt", {21}, "one"},
        {"lt", {11, 19, 10}, "other"},
        {"lt", {29}, "few"},
        {"lv", {0, 10, 11, 111}, "zero"},
        {"lv", {1, 21}, "one"},
        {"lv", {2}, "other"},
        {"ro", {0, 19, 101}, "few"},
        {"ro", {1}, "one"},
        {"ro", {20, 100}, "other"},
        {"ar", {0}, "zero"},
        {"ar", {1}, "one"},
        {"ar", {2}, "two"},
        {"ar", {3, 110}, "few"},
        {"ar", {11, 99}, "many"},
        {"ar", {100, 102}, "other"},
        {"he", {2}, "two"},
        {"he", {20}, "other"},
        {"fr", {1}, "one"},
        {"fr", {0, 2}, "other"},
        {"de", {0}, "other"},
        {"ru-RU", {5}, "other"},
        {"RU", {5}, "other"},
        {"fil", {1}, "one"},
    };
    for (const auto& c : cases)
        for (const auto n : c.counts)
            EXPECT_EQ(ui_words::plural_category(c.language, n), c.category) << c.language << " " << n;
}

TEST(NativeStrings, ReadsQuotedLinesOfTheAllowedItemsOnly) {
    using native_strings::quoted;
    // quoted returns the unescaped text together with whatever follows the closing quote, so a
    // caller can go on reading from there. It gives nothing if the input does not start with a
    // quote, never closes it, or ends in the middle of an escape.
    EXPECT_EQ(quoted(R"("a\"b\n\t\\c" rest)"), (std::pair<std::string, std::string_view>{"a\"b\n\t\\c", " rest"}));
    EXPECT_EQ(quoted(R"(x "a")"), std::nullopt);
    EXPECT_EQ(quoted(R"("open)"), std::nullopt);
    EXPECT_EQ(quoted("\"ends\\"), std::nullopt);
    // Three of the seven lines leave no entry: the one outside the allowed items, the one without
    // ";" and the one without "=". Spaces around "=", a comment after ";", CRLF and a last line
    // without a line end are all accepted.
    const auto table = native_strings::parse(
        "\"Now\"=\"Jetzt\";\r\n"
        "  \"Tomorrow\"  =  \"Morgen\"  ; a comment\n"
        "\"Not allowed\" = \"x\";\n"
        "\"Sign in\" = \"Anmelden\"\n"
        "\"Sign out\" \"Abmelden\";\n"
        "\"Mic only\" = \"   \";\n"
        "\"Now\" = \"Sofort\";");
    // The later "Now" replaces the earlier one, and a text of spaces only is stored as it is;
    // parse does not judge blankness.
    EXPECT_EQ(table, (native_strings::Table{{"Now", "Sofort"}, {"Tomorrow", "Morgen"}, {"Mic only", "   "}}));
    EXPECT_EQ(native_strings::text("xx", "Now"), std::nullopt);
    EXPECT_EQ(native_strings::text("de", "Not allowed"), std::nullopt);
    EXPECT_EQ(native_strings::text("en", "Check for Updates…"), "Check for Updates…");
    // Outer spaces, case, "_" or "-" and whatever follows them are dropped, then some codes are
    // mapped to the one the tables use: "iw" to "he", "no" and "nn" to "nb", "tl" to "fil". Three
    // letters as such are not enough: "eng" gives nothing.
    const std::pair<const char*, std::optional<std::string_view>> codes[] = {
        {" pt_BR ", "pt"}, {"iw", "he"},      {"no-NO", "nb"},       {"nn", "nb"},
        {"tl", "fil"},     {"ZH-hant", "zh"}, {"eng", std::nullopt}, {"", std::nullopt}};
    for (const auto& [tag, code] : codes) EXPECT_EQ(native_strings::language_code(tag), code) << tag;
}

}  // namespace
}  // namespace velto::app::ui
