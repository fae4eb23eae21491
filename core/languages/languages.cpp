/*
 * Turns language texts in JSON into Language records and finds them by code. `parse_language`
 * parses strictly, with `duplicate_allowed` judging repeated keys during the parse, then fills the
 * record through `read_record` and takes out the false friends. `table` builds all built-in
 * languages once, and `for_codes` returns pointers into that table. The key arrays are shared by
 * the duplicate check and the readers, so their order and content bind both.
 */
#include "core/languages/languages.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/strict_json.h"
#include "core/base/unicode.h"

namespace velto::core::languages {
namespace {

using ojson = nlohmann::ordered_json;
using Failure = std::optional<std::string>;

// JSON keys of each record, in field order (the order of the array form).
constexpr std::array<std::string_view, 14> language_keys = {
    "code",        "name",         "reviewed",  "spaceless",    "rtl",    "separators", "spaceSeparator",
    "corrections", "falseFriends", "stopwords", "prepositions", "closed", "lists",      "tests"};
// A position in this array is also the position in the pointer list of `read_corrections`. Moving
// a key here without moving its pointer there would fill the wrong list without an error. The same
// holds for the closed and lists keys; for the language and tests keys the counterpart is a
// switch.
constexpr std::array<std::string_view, 6> corrections_keys = {"strong",     "weak",       "negations",
                                                              "standalone", "closedOnly", "fillers"};
constexpr std::array<std::string_view, 5> closed_keys = {"weekdays", "months", "relativeDays", "numbers", "units"};
constexpr std::array<std::string_view, 6> lists_keys = {"bullet",   "next",          "numberPrefix",
                                                        "ordinals", "plainOrdinals", "numberWords"};
constexpr std::array<std::string_view, 4> tests_keys = {"correction", "noCorrection", "list", "noList"};
constexpr std::array<std::string_view, 2> case_keys = {"input", "expected"};

// What a value at some place of a language text is, as far as the record goes.
enum class Shape { Language, Corrections, Closed, Lists, Tests, Case, CaseList, Other };

// CaseList and Other have no named fields and give an empty span, so no key counts as repeated
// directly inside them.
std::span<const std::string_view> keys_of(Shape shape) {
    switch (shape) {
        case Shape::Language: return language_keys;
        case Shape::Corrections: return corrections_keys;
        case Shape::Closed: return closed_keys;
        case Shape::Lists: return lists_keys;
        case Shape::Tests: return tests_keys;
        case Shape::Case: return case_keys;
        default: return {};
    }
}

// Follows one step of a path through both forms of a record: the key "corrections" and the index 7
// of a language both lead to Shape::Corrections. An unknown key gets the index `keys.size()` and
// ends as Other, as does an index past the end.
Shape child_shape(Shape parent, const core::base::JsonPathStep& step) {
    if (parent == Shape::CaseList) return step.is_index ? Shape::Case : Shape::Other;
    const auto keys = keys_of(parent);
    std::size_t index = keys.size();
    if (step.is_index) {
        index = step.index;
    } else {
        index = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), step.key) - keys.begin());
    }
    if (index >= keys.size()) return Shape::Other;
    const auto key = keys[index];
    if (parent == Shape::Language) {
        if (key == "corrections") return Shape::Corrections;
        if (key == "closed") return Shape::Closed;
        if (key == "lists") return Shape::Lists;
        if (key == "tests") return Shape::Tests;
    }
    // The other two test fields, "noCorrection" and "noList", are lists of plain texts, with no
    // records below them.
    if (parent == Shape::Tests && (key == "correction" || key == "list")) return Shape::CaseList;
    return Shape::Other;
}

// A repeated key is refused only where it names a field of the record it stands in; repeats of
// unknown keys, and anything inside skipped values, go through.
bool duplicate_allowed(std::span<const core::base::JsonPathStep> where, const std::string& key) {
    // For "input" repeated in the first case of tests.correction the walk goes Language, Tests,
    // CaseList, Case; "input" is a field there, so the repeat is refused. A repeated "note" in the
    // same place goes through. Once the shape is Other it stays Other, which lets everything below
    // an unknown key pass.
    Shape shape = Shape::Language;
    for (const auto& step : where) shape = child_shape(shape, step);
    const auto keys = keys_of(shape);
    return std::find(keys.begin(), keys.end(), key) == keys.end();
}

// As in all the readers here, an empty result means success and a text is the error message. A
// value of the wrong type leaves `out` as it was.
Failure read_text(const ojson& v, std::string& out, std::string_view field) {
    if (!v.is_string()) return fmt::format("field `{}` must be a text, found {}", field, v.type_name());
    out = v.get<std::string>();
    return std::nullopt;
}

Failure read_flag(const ojson& v, bool& out, std::string_view field) {
    if (!v.is_boolean()) return fmt::format("field `{}` must be true or false, found {}", field, v.type_name());
    out = v.get<bool>();
    return std::nullopt;
}

Failure read_texts(const ojson& v, std::vector<std::string>& out, std::string_view field) {
    if (!v.is_array()) return fmt::format("field `{}` must be a list of texts, found {}", field, v.type_name());
    // Replaces what the list held. An error at a later entry leaves the list half filled, which
    // does no harm as `parse_language` then gives up the whole record.
    out.clear();
    out.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_string())
            return fmt::format("field `{}` must be a list of texts, found an entry of type {}", field,
                               item.type_name());
        out.push_back(item.get<std::string>());
    }
    return std::nullopt;
}

// Reads a record given as an object (unknown keys skipped) or as an array of its values in field
// order (fewer values leave the rest at their defaults). `field(i, value)` reads the i-th field.
template <typename ReadField>
Failure read_record(const ojson& v, std::string_view what, std::span<const std::string_view> keys, ReadField field) {
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            const auto it = std::find(keys.begin(), keys.end(), key);
            // A key that does not occur calls no reader, so its field keeps its default; no field
            // is required here.
            if (it == keys.end()) continue;
            if (auto failure = field(static_cast<std::size_t>(it - keys.begin()), value)) return failure;
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        // This check keeps `i` within `keys`. The callers index their pointer lists and key arrays
        // with it and do no check of their own.
        if (v.size() > keys.size())
            return fmt::format("{} given as a list has {} values, more than its {} fields", what, v.size(),
                               keys.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto failure = field(i, v[i])) return failure;
        return std::nullopt;
    }
    return fmt::format("{} must be an object or a list, found {}", what, v.type_name());
}

Failure read_corrections(const ojson& v, Corrections& c) {
    return read_record(v, "`corrections`", corrections_keys, [&](std::size_t i, const ojson& value) {
        // One pointer per entry of `corrections_keys`, in the same order: index 4, "closedOnly",
        // goes to `closed_only`.
        std::vector<std::string>* lists[] = {&c.strong,     &c.weak,        &c.negations,
                                             &c.standalone, &c.closed_only, &c.fillers};
        return read_texts(value, *lists[i], corrections_keys[i]);
    });
}

Failure read_closed(const ojson& v, Closed& c) {
    return read_record(v, "`closed`", closed_keys, [&](std::size_t i, const ojson& value) {
        std::vector<std::string>* lists[] = {&c.weekdays, &c.months, &c.relative_days, &c.numbers, &c.units};
        return read_texts(value, *lists[i], closed_keys[i]);
    });
}

Failure read_lists(const ojson& v, Lists& l) {
    return read_record(v, "`lists`", lists_keys, [&](std::size_t i, const ojson& value) {
        std::vector<std::string>* lists[] = {&l.bullet,   &l.next,           &l.number_prefix,
                                             &l.ordinals, &l.plain_ordinals, &l.number_words};
        return read_texts(value, *lists[i], lists_keys[i]);
    });
}

// Each case may be an object or a short list: ["a", "b"] gives the input "a" and the expected text
// "b", while ["a"] leaves `expected` at its default. One bad case fails the whole list.
Failure read_cases(const ojson& v, std::vector<Case>& out, std::string_view field) {
    if (!v.is_array()) return fmt::format("field `{}` must be a list of cases, found {}", field, v.type_name());
    out.clear();
    for (const auto& item : v) {
        Case c;
        auto failure = read_record(item, "a test case", case_keys, [&](std::size_t i, const ojson& value) {
            return read_text(value, i == 0 ? c.input : c.expected, case_keys[i]);
        });
        if (failure) return failure;
        out.push_back(std::move(c));
    }
    return std::nullopt;
}

Failure read_tests(const ojson& v, Tests& t) {
    return read_record(v, "`tests`", tests_keys, [&](std::size_t i, const ojson& value) -> Failure {
        switch (i) {
            case 0: return read_cases(value, t.correction, tests_keys[i]);
            case 1: return read_texts(value, t.no_correction, tests_keys[i]);
            case 2: return read_cases(value, t.list, tests_keys[i]);
            // Can only be index 3, since `read_record` passes no index beyond the four keys. A
            // fifth key would land here too unless it gets its own case.
            default: return read_texts(value, t.no_list, tests_keys[i]);
        }
    });
}

Failure read_language(const ojson& v, Language& l) {
    return read_record(v, "a language", language_keys, [&](std::size_t i, const ojson& value) -> Failure {
        const auto key = language_keys[i];
        // The numbers are positions in `language_keys`. A key put in the middle shifts all the
        // cases after it, and also changes the meaning of texts written in the array form, so a
        // new field belongs at the end; the default then needs a number of its own.
        switch (i) {
            case 0: return read_text(value, l.code, key);
            case 1: return read_text(value, l.name, key);
            case 2: return read_flag(value, l.reviewed, key);
            case 3: return read_flag(value, l.spaceless, key);
            case 4: return read_flag(value, l.rtl, key);
            case 5: return read_text(value, l.separators, key);
            case 6: return read_flag(value, l.space_separator, key);
            case 7: return read_corrections(value, l.corrections);
            case 8: return read_texts(value, l.false_friends, key);
            case 9: return read_texts(value, l.stopwords, key);
            case 10: return read_texts(value, l.prepositions, key);
            case 11: return read_closed(value, l.closed);
            case 12: return read_lists(value, l.lists);
            default: return read_tests(value, l.tests);
        }
    });
}

// A word that is a cue in one language can be an ordinary word in a neighbouring one (German
// "also" in English text): such false friends never count as cues of this language.
void drop_false_friends(Language& l) {
    if (l.false_friends.empty()) return;
    std::unordered_set<std::string> friends;
    // Both sides are lowered, so the false friend "Also" removes "also" from the cue lists. Whole
    // entries are compared: "also not" stays.
    for (const auto& word : l.false_friends) friends.insert(base::to_lower(word));
    auto& c = l.corrections;
    // Just these four lists are filtered; `closed_only` and `fillers` keep their entries even when
    // they are false friends.
    for (auto* list : {&c.strong, &c.weak, &c.negations, &c.standalone})
        std::erase_if(*list, [&](const std::string& entry) { return friends.contains(base::to_lower(entry)); });
}

}  // namespace

// Gives either a complete record or an error text, never a partly read language. False friends are
// dropped last because they may stand after the corrections in the text, so the two can be
// compared only once everything is read.
std::expected<Language, std::string> parse_language(std::string_view text) {
    core::base::StrictJsonOptions options;
    options.allow_duplicate_key = duplicate_allowed;
    auto json = core::base::parse_strict(text, options);
    if (!json) return std::unexpected(json.error().display());
    Language language;
    if (auto failure = read_language(*json, language)) return std::unexpected(std::move(*failure));
    if (language.name.empty()) language.name = language.code;
    drop_false_friends(language);
    return language;
}

// A text that does not parse is left out without a message, and the others still load. When two
// texts have the same code, the later one replaces the earlier. The code is used as written, so it
// must already have the form `normalize_code` returns, or `for_codes` will not find it by name.
Table build_table(std::span<const BuiltinText> texts) {
    Table table;
    for (const auto& builtin : texts) {
        auto language = parse_language(builtin.text);
        if (!language) continue;
        // The key is a copy, because the record that holds the code is itself moved into the
        // table.
        auto code = language->code;
        table.insert_or_assign(std::move(code), std::move(*language));
    }
    return table;
}

const Table& table() {
    // Built on the first call, and only once even when several threads call at the same time. It
    // is never changed afterwards, so the pointers handed out by `for_codes` stay valid.
    static const Table built = build_table(builtin_texts());
    return built;
}

std::string normalize_code(std::string_view code) {
    std::string lower = base::to_lower(code);
    // The region is cut off before the older codes are replaced, so "iw-IL" becomes "iw" and then
    // "he", and "pt_BR" becomes "pt".
    if (const auto cut = lower.find_first_of("-_"); cut != std::string::npos) lower.resize(cut);
    // The replaced codes all have two letters; longer ones such as "fil" are returned as they are,
    // in lower case.
    if (base::char_count(lower) == 2) {
        if (lower == "no" || lower == "nn") return "nb";
        if (lower == "tl") return "fil";
        if (lower == "iw") return "he";
        if (lower == "in" || lower == "jw") return "id";
    }
    return lower;
}

std::vector<const Language*> for_codes(std::span<const std::string> codes) {
    const Table& languages = table();
    std::vector<const Language*> found;
    // No codes at all means every language, in the order of the table. A list of nothing but
    // unknown codes gives an empty result instead, so callers must not treat the two alike.
    if (codes.empty()) {
        found.reserve(languages.size());
        for (const auto& [code, language] : languages) found.push_back(&language);
        return found;
    }
    std::unordered_set<std::string> seen;
    for (const auto& code : codes) {
        auto key = normalize_code(code);
        // Repeats are judged after normalising: "no", "nb-NO" and "nn" all become "nb" and give at
        // most one entry, at the place of the first. Unknown codes are skipped, and the rest keep
        // the caller's order.
        if (!seen.insert(key).second) continue;
        if (const auto it = languages.find(key); it != languages.end()) found.push_back(&it->second);
    }
    return found;
}

}  // namespace velto::core::languages
