#pragma once
// The menu strings tables: for each of the 50 catalogue languages a short table that translates the
// 24 tray and menu items, keyed by the item's English wording (its menu source text), one line each:
//
//     "Settings…" = "Einstellungen…";
//
// Key and translation are double-quoted; a backslash takes the next character ("\n" a line feed,
// "\t" a tab, any other itself). "%@" stands for a running time or an application name. Only the 24
// source texts are taken; any other line is skipped. A table is parsed on the first use of its
// language and shared, unchanged, for the life of the process.
//
// Also the table's reading of a locale tag as one of the 50 codes.
//
// Threads: one lock guards the cache of parsed tables, held while a language's table is parsed; the
// lookup itself runs on a shared reference after the lock is released.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velto::app::ui::native_strings {

// The 24 items: text key and menu source text, in the tables' order.
struct MenuItem {
    std::string_view key;
    std::string_view source;
};
inline constexpr std::array<MenuItem, 24> kMenuItems{{
    {"tray.settings", "Settings…"},
    {"calendar.comingUp", "Coming up"},
    {"tray.resume", "Resume recording"},
    {"tray.checkUpdates", "Check for Updates…"},
    {"tray.quit", "Quit velto"},
    {"tray.meetingStop", "End recording"},
    {"tray.signIn", "Sign in"},
    {"tray.untitledNote", "Untitled note"},
    {"tray.open", "Open velto"},
    {"tray.meetingStart", "Start recording"},
    {"tray.signOut", "Sign out"},
    {"calendar.now", "Now"},
    {"calendar.tomorrow", "Tomorrow"},
    {"tray.pause", "Pause recording"},
    {"tray.pasteLast", "Paste last dictation"},
    {"tray.recent", "Recent notes"},
    {"idle.micAndSound", "Mic and call audio"},
    {"idle.micOnly", "Mic only"},
    {"idle.openNote", "Open the note when recording starts"},
    {"idle.meetingSettings", "Meeting settings…"},
    {"tray.downloadLatest", "Download the latest version…"},
    {"call.noNotes", "%@ ended - velto did not take notes."},
    {"tray.tipRecording", "Recording %@"},
    {"tray.tipPaused", "Paused %@"},
}};

// Whether the text is one of the 24 menu source texts.
bool menu_source_known(std::string_view source);
// The menu source text of a text key; none for a key that is not one of the 24.
std::optional<std::string_view> menu_source(std::string_view key);

// A double-quoted string at the start of the text, unescaped, and the text after its closing
// quote; none without an opening quote or a closing one, or when the text ends after a backslash.
std::optional<std::pair<std::string, std::string_view>> quoted(std::string_view text);

using Table = std::unordered_map<std::string, std::string>;
// The lines of a table that have the form above and a source text of the 24 (a later line wins).
Table parse(std::string_view table_text);

// One of the 50 codes for a tag: white space trimmed, the part before the first "-" or "_",
// ASCII lower-cased; "iw" reads as "he", "no" and "nn" as "nb", "tl" as "fil".
std::optional<std::string_view> language_code(std::string_view tag);

// The translation of a menu source text in the language (one of the 50 codes, exactly); none when
// the language has no table, the table no line for it, or the translation is blank.
std::optional<std::string> text(std::string_view language, std::string_view source);

}  // namespace velto::app::ui::native_strings
