/*
 * Turns dictated words into text for code editors and terminals. The text is first cut into runs
 * of word characters, blanks and single other characters; the case commands are then matched
 * against those runs, and the words after a command are joined into one identifier. Everything
 * else is copied through unchanged. The result then loses its sentence marks, in that order, so
 * the last step sees finished identifiers. The functions share no changing state, only a constant
 * command table.
 */
#include "core/text/developer_text.h"

#include <array>
#include <vector>

#include "core/base/unicode.h"

namespace velto::core::text {

using namespace velto::core::base;

namespace {

// Gap covers spaces and tabs only. A line break is Other, so neither a command nor its arguments
// can reach across lines.
enum class RunClass { Word, Gap, Other };

struct Run {
    std::size_t start, end;
    RunClass kind;
};

// The runs cover the text without holes, so copying them in order gives the input back. Word and
// Gap characters extend the run before them, while an Other character always gets its own run:
// «get, it» becomes Word 0-3, Other 3-4, Gap 4-5, Word 5-7 in byte offsets.
std::vector<Run> token_runs(std::string_view text) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next;
        char32_t c = char_at(text, i, &next);
        RunClass kind = is_alphanumeric(c) ? RunClass::Word : (c == ' ' || c == '\t') ? RunClass::Gap : RunClass::Other;
        if (kind != RunClass::Other && !runs.empty() && runs.back().kind == kind && runs.back().end == i) {
            runs.back().end = next;
        } else {
            runs.push_back({i, next, kind});
        }
        i = next;
    }
    return runs;
}

// Unused places in words are empty views; count says how many are compared.
struct CaseCommand {
    std::array<std::string_view, 3> words;
    std::size_t count;
    CaseStyle style;
};

// Searched in this order: "screaming snake case" before "snake case".
constexpr std::array<CaseCommand, 11> case_commands{{
    {{"screaming", "snake", "case"}, 3, CaseStyle::ScreamingSnake},
    {{"camel", "case"}, 2, CaseStyle::Camel},
    {{"pascal", "case"}, 2, CaseStyle::Pascal},
    {{"snake", "case"}, 2, CaseStyle::Snake},
    {{"kebab", "case"}, 2, CaseStyle::Kebab},
    {{"constant", "case"}, 2, CaseStyle::ScreamingSnake},
    {{"all", "caps"}, 2, CaseStyle::ScreamingSnake},
    {{"camelcase"}, 1, CaseStyle::Camel},
    {{"pascalcase"}, 1, CaseStyle::Pascal},
    {{"snakecase"}, 1, CaseStyle::Snake},
    {{"kebabcase"}, 1, CaseStyle::Kebab},
}};

// Expects lower-cased words, since it changes only the first letters or, at the end, the whole
// result. {"get", "user"} gives getUser, GetUser, get_user, get-user or GET_USER.
std::string identifier(const std::vector<std::string>& words, CaseStyle style) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        switch (style) {
            case CaseStyle::Camel: out += i == 0 ? words[i] : capitalize(words[i]); break;
            case CaseStyle::Pascal: out += capitalize(words[i]); break;
            case CaseStyle::Snake:
            case CaseStyle::ScreamingSnake:
                if (i) out += '_';
                out += words[i];
                break;
            case CaseStyle::Kebab:
                if (i) out += '-';
                out += words[i];
                break;
        }
    }
    return style == CaseStyle::ScreamingSnake ? to_upper(out) : out;
}

}  // namespace

// The upper-case form is appended rather than written in place because it can be longer than the
// original character, as with «ß» and «SS». The empty check has to come before the first character
// is read.
std::string capitalize(std::string_view word) {
    if (word.empty()) return {};
    std::size_t next;
    char32_t c = char_at(word, 0, &next);
    std::string out;
    append_upper(out, c);
    out.append(word.substr(next));
    return out;
}

// «call snake case user id, please» becomes «call user_id, please»: «call» and its gap are copied,
// the command takes «user» and «id», and the comma ends the arguments. lowered runs parallel to
// runs and stays empty for those that are not words.
std::string apply_case_commands(std::string_view text) {
    auto runs = token_runs(text);
    std::vector<std::string> lowered(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].kind == RunClass::Word)
            lowered[i] = to_lower(text.substr(runs[i].start, runs[i].end - runs[i].start));

    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < runs.size()) {
        bool applied = false;
        if (runs[i].kind == RunClass::Word) {
            for (const auto& command : case_commands) {
                // The command words, each further one after exactly one gap run.
                std::size_t r = i;
                bool matches = lowered[r] == command.words[0];
                for (std::size_t w = 1; matches && w < command.count; ++w) {
                    matches = r + 2 < runs.size() && runs[r + 1].kind == RunClass::Gap &&
                              runs[r + 2].kind == RunClass::Word && lowered[r + 2] == command.words[w];
                    r += 2;
                }
                if (!matches) continue;
                std::vector<std::string> arguments;
                std::size_t last = r;
                while (last + 2 < runs.size() && runs[last + 1].kind == RunClass::Gap &&
                       runs[last + 2].kind == RunClass::Word) {
                    arguments.push_back(lowered[last + 2]);
                    last += 2;
                }
                // Without arguments nothing is skipped: applied stays false, so the first command
                // word is copied below and the scan goes on with the next run.
                if (arguments.empty()) break;  // the command stays as spoken
                out += identifier(arguments, command.style);
                i = last + 1;
                applied = true;
                break;
            }
        }
        if (!applied) {
            // Copied from the original text and not from lowered, so ordinary words keep their
            // letter case.
            out.append(text.substr(runs[i].start, runs[i].end - runs[i].start));
            ++i;
        }
    }
    return out;
}

// «Open the file.» becomes «open the file». The capital goes only when the rest of the first word
// is all lower-case letters, so «README», «UserName» and «Don't» keep theirs. Closing question and
// exclamation marks stay.
std::string strip_sentence_form(std::string_view input) {
    std::string_view text = trim_white(input);
    while (!text.empty() && (text.back() == '.' || text.back() == ',')) text.remove_suffix(1);
    if (text.empty()) return {};
    std::size_t word_end = 0, next;
    while (word_end < text.size() && !is_white_space(char_at(text, word_end, &next))) word_end = next;
    std::string_view word = text.substr(0, word_end);
    std::size_t after_first;
    char32_t first = char_at(word, 0, &after_first);
    // False for a word of one character, which keeps «I» as it is.
    bool lower_rest = after_first < word.size();
    for (std::size_t i = after_first; i < word.size() && lower_rest; i = next)
        lower_rest = is_lowercase(char_at(word, i, &next));
    if (!is_uppercase(first) || !lower_rest) return std::string(text);
    std::string out = to_lower(text.substr(0, after_first));
    out.append(text.substr(after_first));
    return out;
}

std::string apply_developer_text(std::string_view text) { return strip_sentence_form(apply_case_commands(text)); }

}  // namespace velto::core::text
