#pragma once
// Word-level tests of self-correction removal (normalised words, closed word kinds, capitals) and
// the two sentence operations around a correction: the sentence before a position, and the text
// rebuilt once the corrected words are gone.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"
#include "core/text/self_correction_context.h"

namespace velto::core::text {

// The sentence-end characters.
inline constexpr std::string_view sentence_end_chars = ".!?…。！？।॥؟۔";

// Fixed patterns, compiled once per process with the engine's default settings.
const text::Regex& german_number_pattern();    // German compounds 21..99 that are not tens
const text::Regex& trailing_digits_pattern();  // a number at the end of a text ("3", "10:30", "4.5")
const text::Regex& leading_digits_pattern();   // the same at the start of a text

// Lower-cased, without characters other than letters, marks and numbers at either end.
std::string normalize_word(std::string_view word);

// Whether the (normalised) word is written as a number: a numeric character, and nothing but
// numeric characters and "apm.:,".
bool written_as_number(std::string_view normalized);

std::optional<ClosedKind> closed_kind(std::string_view word, const CorrectionContext& context);

// Whether words[n - 2] has exactly `kind`. Needs 2 <= n <= words.size().
bool kind_two_before(std::span<const std::string_view> words, std::size_t n, const CorrectionContext& context,
                     ClosedKind kind);

// Whether the first alphabetic character is upper-case (false without one).
bool starts_upper(std::string_view text);

// The words of a text split at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);

struct SentenceBefore {
    std::vector<std::string_view> words;  // slices of `sentence`
    std::string_view text;                // the whole text
    std::size_t end = 0;                  // the position asked about
    std::string_view sentence;            // text[start, end) without horizontal white space at its ends
    std::size_t start = 0;                // where the current sentence begins
};

// A SentenceBefore whose words are borrowed: from the SentenceBefore it was made from, or from the
// SentenceScanner that made it (valid until the scanner's next call).
struct SentenceView {
    std::span<const std::string_view> words;
    std::string_view text;
    std::size_t end = 0;
    std::string_view sentence;
    std::size_t start = 0;

    SentenceView() = default;
    SentenceView(const SentenceBefore& s)  // NOLINT(google-explicit-constructor): a view of it
        : words(s.words), text(s.text), end(s.end), sentence(s.sentence), start(s.start) {}
};

// The current sentence before byte position `end` (a character boundary within the text). A
// sentence-end character followed by white space or ending at `end`, or a line feed, opens a new one.
SentenceBefore sentence_before(std::string_view text, std::size_t end);

// sentence_before for a series of positions in one text that never move back: each call reads
// only the text since the previous one, so walking every cue of a long sentence stays linear.
class SentenceScanner {
public:
    explicit SentenceScanner(std::string_view text) : text_(text) {}
    SentenceBefore before(std::size_t end);
    // The same without copying the words: what one pass over the cues of a long sentence uses.
    SentenceView view_before(std::size_t end);

private:
    std::string_view text_;
    std::size_t pos_ = 0;                              // everything before it has been read
    std::size_t start_ = 0;                            // of the current sentence
    std::vector<std::string_view> words_;              // its finished words
    std::size_t word_start_ = std::string_view::npos;  // of the word being read
    bool tail_lent_ = false;                           // words_ ends with the unfinished word, lent to the last view
};

// The text with the sentence of `s` rebuilt: what precedes it, its opening spaces, its first `keep`
// words joined by single spaces, the replacement (capitalised when nothing stays in front of it and
// the sentence began upper-case), then the text from `resume` on.
std::string rebuild_sentence(std::string_view text, const SentenceView& s, std::size_t keep,
                             std::string_view replacement, std::size_t resume);

}  // namespace velto::core::text
