/*
 * Classifies single words by closed kind, finds the sentence in front of a position and splices a
 * corrected sentence back into its text. Words are compared in the form normalize_word gives them,
 * which closed_kind looks up in the sets of a CorrectionContext before it tries the German number
 * pattern. SentenceScanner reads a text once from left to right and keeps its progress between
 * calls, so positions must not decrease and a view's words last only until the next call.
 * rebuild_sentence takes such a view and joins the kept words, the replacement and the remaining
 * text. Positions or counts out of range end in a panic.
 */
#include "core/text/self_correction_words.h"

#include <stdexcept>

#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/text/text_util.h"

namespace velto::core::text {

namespace {

text::Regex fixed_pattern(std::string_view pattern, const char* failure) {
    auto compiled = text::Regex::compile(pattern);
    if (!compiled) base::panic_with(std::string(failure) + ": " + compiled.error());
    return std::move(*compiled);
}

// Compares decoded characters, not bytes, since several of the marks take more than one byte in
// UTF-8.
bool is_sentence_end(char32_t c) {
    for (std::size_t i = 0; i < sentence_end_chars.size();)
        if (core::base::char_at(sentence_end_chars, i, &i) == c) return true;
    return false;
}

bool whole_match(const text::Regex& pattern, std::string_view word) {
    text::Matcher m(pattern, word);
    return m.find(0) && m.start() == 0 && m.end() == word.size();
}

}  // namespace

// Matches "einundzwanzig" but not plain "zwanzig", which lacks the "und" part and has to come from
// the context's number words.
const text::Regex& german_number_pattern() {
    static const text::Regex pattern = fixed_pattern(
        "^(ein|zwei|drei|vier|fünf|sechs|sieben|acht|neun)und"
        "(zwanzig|dreißig|vierzig|fünfzig|sechzig|siebzig|achtzig|neunzig)$",
        "german number pattern");
    return pattern;
}

// The leftmost match wins, so "10:30" is found whole and not just as "30"; "1.2.3" gives "2.3",
// because only one separator is allowed before the end.
const text::Regex& trailing_digits_pattern() {
    static const text::Regex pattern = fixed_pattern(R"(\d+(?:[.:]\d+)?$)", "digits pattern");
    return pattern;
}

const text::Regex& leading_digits_pattern() {
    static const text::Regex pattern = fixed_pattern(R"(^\d+(?:[.:]\d+)?)", "digits pattern");
    return pattern;
}

// Inner characters stay: "(10:30)," becomes "10:30". A word made only of symbols comes out empty,
// because the first loop then moves `begin` up to `end`.
std::string normalize_word(std::string_view word) {
    const std::string lowered = core::base::to_lower(word);
    std::size_t begin = 0, end = lowered.size();
    while (begin < end) {
        std::size_t next;
        if (core::text::is_word_char(core::base::char_at(lowered, begin, &next))) break;
        begin = next;
    }
    while (end > begin) {
        std::size_t prev = core::base::prev_char_start(lowered, end);
        if (core::text::is_word_char(core::base::char_at(lowered, prev))) break;
        end = prev;
    }
    return lowered.substr(begin, end - begin);
}

// "10pm" and "10:30" pass, "pm" fails for want of a numeric character and "3rd" fails at the "r".
// The test against 0x80 comes first so that the cast to char loses nothing.
bool written_as_number(std::string_view normalized) {
    bool numeric = false;
    for (std::size_t i = 0; i < normalized.size();) {
        const char32_t c = core::base::char_at(normalized, i, &i);
        if (core::base::is_numeric(c)) {
            numeric = true;
        } else if (c >= 0x80 || std::string_view("apm.:,").find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return numeric;
}

// The order decides for a word found in several sets: weekday, month, relative day, then number.
// The German pattern applies whatever languages the context was built for.
std::optional<ClosedKind> closed_kind(std::string_view word, const CorrectionContext& context) {
    const std::string w = normalize_word(word);
    if (w.empty()) return std::nullopt;
    if (context.weekdays.contains(w)) return ClosedKind::Weekday;
    if (context.months.contains(w)) return ClosedKind::Month;
    if (context.relative_days.contains(w)) return ClosedKind::RelativeDay;
    if (written_as_number(w) || context.numbers.contains(w)) return ClosedKind::Number;
    if (whole_match(german_number_pattern(), w)) return ClosedKind::Number;
    return std::nullopt;
}

// An empty optional equals no kind, so an ordinary word gives false.
bool kind_two_before(std::span<const std::string_view> words, std::size_t n, const CorrectionContext& context,
                     ClosedKind kind) {
    if (n < 2 || n > words.size()) base::panic("kind_two_before: word count out of range");
    return closed_kind(words[n - 2], context) == kind;
}

// Digits, quotes and other characters that are not alphabetic are skipped, so "3 Apples" gives
// true.
bool starts_upper(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = core::base::char_at(text, i, &i);
        if (core::base::is_alphabetic(c)) return core::base::is_uppercase(c);
    }
    return false;
}

// The words are slices of `text`, which must outlive them. Runs of white space yield no empty
// words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next;
        const bool space = core::base::is_white_space(core::base::char_at(text, i, &next));
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = i;
        }
        i = next;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

SentenceView SentenceScanner::view_before(std::size_t end) {
    if (end > text_.size()) base::panic("sentence_before: position beyond the text");
    if (end < pos_) base::panic("sentence_before: positions must not move back");
    // The last view ended with a word cut off at its `end`. It is taken back here because the word
    // may go on, and it is pushed again once it is complete.
    if (tail_lent_) {
        words_.pop_back();
        tail_lent_ = false;
    }
    while (pos_ < end) {
        std::size_t next;
        const char32_t c = core::base::char_at(text_, pos_, &next);
        // `pos_` stays on the mark, so the next call can judge it by the character after it: in
        // "3.5" the full stop belongs to the word, in "Hi. Go" it ends the sentence.
        if (is_sentence_end(c) && next >= end) break;  // whether it ends a sentence depends on what follows
        if (c == U'\n' || (is_sentence_end(c) && core::base::is_white_space(core::base::char_at(text_, next)))) {
            start_ = next;
            words_.clear();
            word_start_ = std::string_view::npos;
        } else if (core::base::is_white_space(c)) {
            if (word_start_ != std::string_view::npos) words_.push_back(text_.substr(word_start_, pos_ - word_start_));
            word_start_ = std::string_view::npos;
        } else if (word_start_ == std::string_view::npos) {
            word_start_ = pos_;
        }
        pos_ = next;
    }
    SentenceView s;
    s.text = text_;
    s.end = end;
    // Only the break above leaves the loop early. The view gets no words, while the scanner's own
    // state stays as it was.
    if (pos_ < end) {  // a sentence end right before `end`: the sentence there has not begun
        s.start = end;
        s.sentence = text_.substr(end, 0);
        return s;
    }
    s.start = start_;
    s.sentence = core::text::trim_horizontal(text_.substr(start_, end - start_));
    // `word_start_` is kept, since the word may still grow. The span is taken after this push,
    // which may move the vector's storage.
    if (word_start_ != std::string_view::npos) {
        words_.push_back(text_.substr(word_start_, end - word_start_));
        tail_lent_ = true;
    }
    s.words = words_;
    return s;
}

SentenceBefore SentenceScanner::before(std::size_t end) {
    const SentenceView v = view_before(end);
    return SentenceBefore{{v.words.begin(), v.words.end()}, v.text, v.end, v.sentence, v.start};
}

// The scanner is a temporary, so this needs before(), which copies the words; those of a view
// would dangle.
SentenceBefore sentence_before(std::string_view text, std::size_t end) { return SentenceScanner(text).before(end); }

// With the words "Meet on Monday", `keep` 2 and the replacement "Tuesday", the sentence becomes
// "Meet on Tuesday". Whatever lies between `s.end` and `resume` is dropped.
std::string rebuild_sentence(std::string_view text, const SentenceView& s, std::size_t keep,
                             std::string_view replacement, std::size_t resume) {
    if (keep > s.words.size() || resume > text.size() || s.start > s.end || s.end > text.size())
        base::panic("rebuild_sentence: position or count out of range");
    std::string kept;
    for (std::size_t i = 0; i < keep; ++i) {
        if (i > 0) kept += ' ';
        kept += s.words[i];
    }
    if (!kept.empty()) kept += ' ';

    std::string new_words(replacement);
    if (kept.empty() && !s.sentence.empty() && core::base::is_uppercase(core::base::char_at(s.sentence, 0)))
        new_words = core::text::capitalize_first(new_words);

    // `s.start` lies right after the sentence-end mark, so these spaces are the gap to the
    // previous sentence.
    std::size_t spaces = 0;
    while (s.start + spaces < s.end && text[s.start + spaces] == ' ') ++spaces;

    std::string out;
    out.reserve(text.size() + replacement.size());
    out.append(text.substr(0, s.start));
    out.append(spaces, ' ');
    out += kept;
    out += new_words;
    out.append(text.substr(resume));
    return out;
}

}  // namespace velto::core::text
