// Removal of the last sentence ("... scratch that"). The hard part is telling a sentence end from
// the full stop of an abbreviation («Dr.», «bzw.»), a dotted short form («z.B.») or an initial
// («J.»); the rules are the same for every language.
#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/text/spoken_commands.h"

namespace velto::core::text {

namespace {

// Written in lower case and without full stops, because the lookup compares only the lower-cased
// letters of a word: «(Dr» is looked up as «dr».
constexpr std::array<std::u32string_view, 54> abbreviations{
    U"dr",   U"prof", U"mr",  U"mrs", U"ms",     U"st",   U"jr",  U"sr",   U"vs",  U"etc",  U"inc",
    U"ltd",  U"co",   U"no",  U"nr",  U"approx", U"dept", U"fig", U"hr",   U"hrn", U"fr",   U"frau",
    U"dipl", U"ing",  U"usw", U"bzw", U"ca",     U"evtl", U"ggf", U"inkl", U"max", U"min",  U"tel",
    U"str",  U"zb",   U"dh",  U"ua",  U"uvm",    U"eg",   U"ie",  U"al",   U"mme", U"mlle", U"sra",
    U"dott", U"sig",  U"avv", U"ex",  U"cf",     U"ph",   U"pp",  U"vol",  U"bd",  U"abb",
};

bool is_space_or_tab(char32_t c) { return c == U' ' || c == U'\t'; }

// ASCII is answered directly. U+00AA is the first letter beyond ASCII, and U+00B2 in is_digit the
// first numeric character there, so lower code points skip the table lookup.
bool is_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xAA && core::base::is_alphabetic(c));
}
bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xB2 && core::base::is_numeric(c)); }
bool is_lower_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xAA && core::base::is_lowercase(c)); }

// One element per character lets the code below step backwards and look ahead by index, which
// UTF-8 bytes would not allow.
std::u32string to_chars(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out += core::base::char_at(s, i, &i);
    return out;
}

// Whether the full stop at `d` (followed by white space) ends a sentence.
bool full_stop_ends_sentence(const std::u32string& chars, std::size_t d, std::size_t m) {
    // Collects the unbroken text before the full stop. The stop at d is left out, so dotted means
    // a further stop inside the word.
    std::size_t word_start = d;
    while (word_start > 0 && !core::base::is_white_space(chars[word_start - 1])) --word_start;
    std::string word;
    for (std::size_t i = word_start; i < d; ++i) core::base::append_char(word, chars[i]);
    const std::u32string lower = to_chars(core::base::to_lower(word));
    std::u32string letters;
    for (char32_t c : lower)
        if (is_letter(c)) letters += c;
    const bool dotted = lower.find(U'.') != std::u32string::npos;

    if (dotted && letters.size() <= 4) return false;  // «z.B.», «e.g.», «u.s.w.»
    const bool has_digit = std::any_of(lower.begin(), lower.end(), is_digit);
    // A digit rules out the abbreviation: «max.» is in the list, but «max2.» is not taken for it
    // although its letters are the same.
    if (!has_digit && std::find(abbreviations.begin(), abbreviations.end(), letters) != abbreviations.end())
        return false;
    // The second test keeps «3a.» from passing as an initial: it has one letter but two
    // characters.
    if (letters.size() == 1 && lower.size() == 1) return false;  // an initial
    for (std::size_t i = d + 1; i < m; ++i) {
        if (core::base::is_white_space(chars[i])) continue;
        return !is_lower_letter(chars[i]);  // «at 5. we go» runs on
    }
    return true;
}

}  // namespace

// Returns what stands before the last sentence. «Buy milk. See the Dr. at 5.» gives «Buy milk.»:
// the stop after «milk» is a boundary, the one after «Dr» is not. Text with a single sentence
// gives an empty string.
std::string drop_last_sentence(std::string_view text) {
    const std::u32string chars = to_chars(text);
    // m is the end of the text without its closing marks. Left in, the last sentence's own end
    // mark would be scanned as well.
    std::size_t m = chars.size();
    while (m > 0 && chars[m - 1] != U'\n' && core::base::is_white_space(chars[m - 1])) --m;
    while (m > 0 && (chars[m - 1] == U',' || chars[m - 1] == U';' || chars[m - 1] == U':')) --m;
    while (m > 0 && (chars[m - 1] == U'.' || chars[m - 1] == U'!' || chars[m - 1] == U'?' || chars[m - 1] == U'\u2026'))
        --m;

    std::size_t start = 0;
    for (std::size_t d = 0; d < m; ++d) {
        const char32_t c = chars[d];
        // An end mark needs white space after it, so the stop in «3.5» does not split a sentence.
        const bool spaced = d + 1 < m && core::base::is_white_space(chars[d + 1]);
        bool boundary = false;
        if (c == U'\n')
            boundary = true;
        else if (c == U'!' || c == U'?' || c == U'\u2026')
            boundary = spaced;
        else if (c == U'.')
            boundary = spaced && full_stop_ends_sentence(chars, d, m);
        if (!boundary) continue;
        std::size_t k = d + 1;
        while (k < m && is_space_or_tab(chars[k])) ++k;
        // Later boundaries overwrite earlier ones, so start ends at the last sentence. A boundary
        // with nothing but blanks behind it is ignored.
        if (k < m) start = k;
    }
    while (start > 0 && is_space_or_tab(chars[start - 1])) --start;
    // Only spaces and tabs were taken off before the cut. When the sentences stand on separate
    // lines, the line break after the kept one stays.
    std::string out;
    for (std::size_t i = 0; i < start; ++i) core::base::append_char(out, chars[i]);
    return out;
}

}  // namespace velto::core::text
