#pragma once
// velto's own texts shown outside the web pages (notifications, the indicator pill, the tray and
// its menus, notices), by text key, in 50 languages. English, German, French, Spanish and Dutch
// are one compiled table of constants (the built-in table); each of the 45 further languages is one
// compiled-in JSON object, read into a map the first time a text in that language is wanted and
// kept for the life of the process. English is the last fallback; a key the catalogue does not hold
// gives the empty text. Keys and language codes are compared exactly: turning a locale tag into a
// code is `catalogue_language`'s work (ui_language.h).
//
// Texts keep their placeholders ("{app}", "{n}", ...); the code that shows a text fills them. Two
// marks are the catalogue's own: "{apiHost}" (the service's API host, in the network.* texts) and
// "{supportAddress}"; `fill_marks` puts their values in.
//
//     ui_words::text("de", "still.end");                 // the German text, a program constant
//     ui_words::menu_text("fil", "tray.tipRecording");   // the menu strings' wording, "{time}" kept
//     ui_words::counted_text("ar", "tray.tipWaitingMany", 2);
//
// Threads: every call is safe from any thread. Each further language loads under its own once-guard
// (callers of the same language wait for the first); once loaded, a lookup takes no lock and
// allocates nothing. A compiled-in table that does not parse is a broken build: the lookup panics.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/config/site.h"

namespace velto::app::ui {

inline constexpr std::string_view kApiHostMark = "{apiHost}";
inline constexpr std::string_view kSupportAddressMark = "{supportAddress}";
inline constexpr std::string_view kSupportAddress = config::kSupportAddress;

namespace ui_words {

// The key's text in the language, else its English text, else the empty text. A program constant
// or a text of a loaded table: valid for the life of the process.
std::string_view text(std::string_view language, std::string_view key);
// The French, Spanish or Dutch text of the built-in table for fr, es and nl; for every other code
// the further table's text (`ui_words_more::text`); nothing for en and de.
std::optional<std::string_view> other_text(std::string_view language, std::string_view key);
// The text of a tray or menu item in the language: for every language but en and de the menu
// strings table first ("%@" read as "{time}"), then the catalogue.
std::string menu_text(std::string_view language, std::string_view key);
// The text for a count: the further table's plural variant ("key.few") for the categories zero,
// two, few and many where it has one, else the menu text of the key; "{n}" becomes the count.
std::string counted_text(std::string_view language, std::string_view key, std::uint64_t count);
// The plural category of a whole count in the language: "zero", "one", "two", "few", "many" or
// "other" ("one" for 1, else "other", for a language without rules of its own).
std::string_view plural_category(std::string_view language, std::uint64_t n);

}  // namespace ui_words

namespace ui_words_more {

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

// The text of a further language's table; nothing for the five built-in languages, a code outside
// the 45, a key the table lacks, or a text that is blank (Unicode white space only).
std::optional<std::string_view> text(std::string_view language, std::string_view key);
// The text of a loaded table: nothing for a key it lacks or a blank text.
std::optional<std::string_view> lookup(const Table& table, std::string_view key);
// How often the language's table was parsed (once, after its first lookup; 0 before).
std::size_t load_count(std::string_view language);
// Reads a words table: a JSON object of text members (a later duplicate wins), with only space,
// tab, line feed and carriage return after it. The error is the reader's text.
std::expected<Table, std::string> parse_table(std::string_view json);

}  // namespace ui_words_more

// The text with the catalogue's own marks filled: the API host and the support address.
std::string fill_marks(std::string_view text, std::string_view api_host);

}  // namespace velto::app::ui
