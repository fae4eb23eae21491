#pragma once
// Per-language rules: the record that self-correction removal and spoken lists read for each
// language, the reader of one language's JSON text, the process-wide table of the built-in
// languages, and the lookup from the language codes of a text to records.
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::languages {

// Words of spoken self-corrections.
struct Corrections {
    std::vector<std::string> strong;       // phrases that announce a correction ("i mean", "no wait")
    std::vector<std::string> weak;         // words that may announce one ("actually")
    std::vector<std::string> negations;    // short words before a cue ("no", "wait", "um")
    std::vector<std::string> standalone;   // words that can stand alone as a cue ("no", "sorry")
    std::vector<std::string> closed_only;  // cues only under narrower conditions (German "also")
    std::vector<std::string> fillers;      // interjections and conjunctions ("well", "okay", "and")

    bool operator==(const Corrections&) const = default;
};

// Closed word classes.
struct Closed {
    std::vector<std::string> weekdays;
    std::vector<std::string> months;
    std::vector<std::string> relative_days;  // "today", "tomorrow", "yesterday"
    std::vector<std::string> numbers;        // number words
    std::vector<std::string> units;          // "o'clock", "pm", "euro", "percent"

    bool operator==(const Closed&) const = default;
};

// Words of spoken lists. Any entry may hold variants separated by "|" ("一|いち"). In ordinals,
// plain_ordinals and number_words the n-th entry stands for the number n.
struct Lists {
    std::vector<std::string> bullet;          // "bullet point"
    std::vector<std::string> next;            // "next item"
    std::vector<std::string> number_prefix;   // "number", "point"
    std::vector<std::string> ordinals;        // "firstly", "secondly"
    std::vector<std::string> plain_ordinals;  // "first", "second"
    std::vector<std::string> number_words;    // "one" to "ten"

    bool operator==(const Lists&) const = default;
};

struct Case {
    std::string input;
    std::string expected;

    bool operator==(const Case&) const = default;
};

// Worked examples of the expected behaviour in the language; the running system never reads them.
struct Tests {
    std::vector<Case> correction;            // self-correction removal turns input into expected
    std::vector<std::string> no_correction;  // self-correction removal leaves these unchanged
    std::vector<Case> list;                  // spoken lists turn input into expected
    std::vector<std::string> no_list;        // spoken lists leave these unchanged

    bool operator==(const Tests&) const = default;
};

struct Language {
    std::string code;  // the table key, such as "en", "de" or "fil"
    std::string name;  // English name; the code when the text gives none
    bool reviewed = false;
    bool spaceless = false;  // words are written without spaces between them
    bool rtl = false;        // written right to left
    std::string separators;
    bool space_separator = false;  // a plain space counts as a pause around correction cues
    Corrections corrections;       // after reading, free of the false friends
    std::vector<std::string> false_friends;
    std::vector<std::string> stopwords;
    std::vector<std::string> prepositions;
    Closed closed;
    Lists lists;
    Tests tests;

    bool operator==(const Language&) const = default;
};

// Ordered by code, byte by byte ("fi" < "fil" < "fr").
using Table = std::map<std::string, Language>;

// One built-in language text with the code it is listed under.
struct BuiltinText {
    std::string_view code;
    std::string_view text;
};

// Reads one language's JSON text: one object (or an array of the record's values in field order),
// unknown keys skipped, repeated known keys, nulls and wrong value types refused. The failure text
// describes what the reader met.
std::expected<Language, std::string> parse_language(std::string_view text);

// The 50 built-in language texts, in code order.
std::span<const BuiltinText> builtin_texts();

// Reads every text; texts that fail are left out silently. Records are keyed by their own `code`;
// among records with the same code the later one wins.
Table build_table(std::span<const BuiltinText> texts);

// The table of the built-in languages, built on first use and shared read-only for the life of
// the process.
const Table& table();

// The table key a code from outside stands for: lower case, cut at the first "-" or "_", legacy
// codes mapped (no, nn -> nb; tl -> fil; iw -> he; in, jw -> id).
std::string normalize_code(std::string_view code);

// The records for the language codes of a text, each language once, in the order of first
// appearance; unknown codes are skipped. No codes at all gives every language in code order.
std::vector<const Language*> for_codes(std::span<const std::string> codes);

}  // namespace velto::core::languages
