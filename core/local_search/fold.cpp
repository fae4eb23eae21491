/*
 * Reduces texts and query words to plain lower-case letters, so that a substring search matches
 * across case, accents and umlaut spellings. Stored texts go through fold alone, one character at
 * a time with fold_char as its table. A query word goes through word_forms, which adds its
 * loose_stem in the loose pass and derives the spellings to look for with expand, contract and
 * fold. There expand must come before fold, because fold already reduces ä to a.
 */
#include "core/local_search/fold.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/base/unicode.h"

namespace velto::core::local_search {
namespace {

// One pass from left to right that does not look at its own output again: with "ss" to "s", "sss"
// becomes "ss". The searched text must not be empty, or the position would never move on.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

std::string expand(std::string_view word) {
    std::string s(word);
    s = replace_all(replace_all(std::move(s), "\u00e4", "ae"), "\u00c4", "ae");
    s = replace_all(replace_all(std::move(s), "\u00f6", "oe"), "\u00d6", "oe");
    s = replace_all(replace_all(std::move(s), "\u00fc", "ue"), "\u00dc", "ue");
    return replace_all(std::move(s), "\u00df", "ss");
}

// Expects folded text, where the pairs are already lower case. "strasse" becomes "strase", which
// is also what fold makes of "straße", so the two spellings meet.
std::string contract(std::string s) {
    s = replace_all(std::move(s), "ae", "a");
    s = replace_all(std::move(s), "oe", "o");
    s = replace_all(std::move(s), "ue", "u");
    return replace_all(std::move(s), "ss", "s");
}

bool has_numeric(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        const char32_t c = base::char_at(text, i, &next);
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
        i = next;
    }
    return false;
}

}  // namespace

// The ranges leave out Æ, Ø and the multiplication and division signs, which lie among the
// accented letters; fold passes those to the simple lower-case mapping.
std::optional<char32_t> fold_char(char32_t c) {
    if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5) || c == 0x104 || c == 0x105) return U'a';
    if (c == 0xC7 || c == 0xE7 || c == 0x106 || c == 0x107) return U'c';
    if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB) || c == 0x118 || c == 0x119) return U'e';
    if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF) || c == 0x130 || c == 0x131) return U'i';
    if (c == 0x141 || c == 0x142) return U'l';
    if (c == 0xD1 || c == 0xF1 || c == 0x143 || c == 0x144) return U'n';
    if ((c >= 0xD2 && c <= 0xD6) || (c >= 0xF2 && c <= 0xF6)) return U'o';
    if (c == 0xDF || c == 0x1E9E || c == 0x15A || c == 0x15B) return U's';
    if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) return U'u';
    if (c == 0xDD || c == 0xFD || c == 0xFF || c == 0x178) return U'y';
    if (c >= 0x179 && c <= 0x17C) return U'z';
    if (c == 0x3A3 || c == 0x3C2) return U'\u03c3';
    return std::nullopt;
}

std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        const char32_t c = base::char_at(text, i, &next);
        i = next;
        if (c < 0x80) {  // the common case, without a table or ICU look-up
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            continue;
        }
        if (auto letter = fold_char(c)) {
            base::append_char(out, *letter);
            continue;
        }
        // The simple lower-case mapping is one character; the only letter whose full mapping is
        // longer (U+0130) is in the table.
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        // Some characters reach the table only once lowered: the angstrom sign U+212B becomes å
        // here and then a.
        base::append_char(out, fold_char(lower).value_or(lower));
    }
    return out;
}

// "Müller" gives "mueller" and "muller", so it finds notes with either spelling.
std::vector<std::string> word_forms(std::string_view word, Loose loose) {
    std::vector<std::string> variants{std::string(word)};
    if (loose == Loose::Yes) {
        if (auto stem = loose_stem(word)) variants.push_back(std::move(*stem));
    }
    std::vector<std::string> candidates;
    for (const auto& v : variants) {
        candidates.push_back(fold(expand(v)));
        std::string folded = fold(v);
        std::string contracted = contract(folded);
        // Very short contracted forms would turn up inside too many words: "ass" would become
        // "as".
        if (base::char_count(contracted) >= 3) candidates.push_back(std::move(contracted));
        candidates.push_back(std::move(folded));
    }
    // An empty form would be found in every text.
    std::erase_if(candidates, [](const std::string& s) { return s.empty(); });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<std::string> forms;
    // A text that holds the longer form also holds the shorter one, so the longer adds no match.
    // In the loose pass "meetings" and "meeting" leave just "meeting".
    for (const auto& c : candidates) {
        const bool holds_another = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& other) {
            return other != c && c.find(other) != std::string::npos;
        });
        if (!holds_another) forms.push_back(c);
    }
    return forms;
}

std::optional<std::string> loose_stem(std::string_view word) {
    const std::string lower = base::to_lower(word);
    if (lower.empty() || has_numeric(lower)) return std::nullopt;
    const std::string_view w = lower;
    std::size_t cut = 0;
    // Longer endings are tested first: "parties" loses "ies" and gives "part", not "parti".
    // "notes" loses "es", and the remaining "not" is too short to use.
    if (w.ends_with("ies")) {
        cut = 3;
    } else if (w.ends_with("en") || w.ends_with("es") || w.ends_with("er")) {
        cut = 2;
    } else if (w.ends_with("e") || w.ends_with("n")) {
        cut = 1;
    } else if (w.ends_with("s") && !w.ends_with("ss") && !w.ends_with("us") && !w.ends_with("is")) {
        cut = 1;
    } else {
        return std::nullopt;
    }
    std::string stem(w.substr(0, w.size() - cut));
    if (base::char_count(stem) < 4) return std::nullopt;
    return stem;
}

}  // namespace velto::core::local_search
