#pragma once
// The comparisons voice edit makes around a rewrite: a captured selection that is too large is
// refused; an answer that only differs by white space is no edit; an answer that switched between
// formal and informal address (German and French forms) without being asked, or added emojis, is
// refused; an accepted answer gets the selection's own outer white space back. Pure functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::voice_edit {

// Largest selection taken, in UTF-16 code units.
inline constexpr std::size_t kMaxSelectionUnits = 24'000;

enum class SelectionSource : std::uint8_t { Automation = 0, Clipboard = 1 };
// "Automation" or "Clipboard", as written in log lines.
std::string_view source_name(SelectionSource source);

struct SelectionSize {
    enum class Kind { Text, TooLong };
    Kind kind = Kind::Text;
    std::string text;  // Text: the selection as given
    SelectionSource source = SelectionSource::Automation;
    std::size_t utf16_units = 0;  // TooLong: the selection's length
    bool operator==(const SelectionSize&) const = default;
};

struct Word {
    std::string text;
    bool starts_sentence = false;
    bool operator==(const Word&) const = default;
};

enum class AnswerCheck { ChangedAddress, AddedEmoji, Fine };

std::size_t utf16_length(std::string_view text);
SelectionSize check_selection_size(std::string text, SelectionSource source);

// Equal byte for byte once both are trimmed of white space at both ends.
bool same_text(std::string_view selection, std::string_view answer);

// `request` is the cleaned spoken request; a request about the form of address skips that test.
AnswerCheck check_answer(std::string_view selection, std::string_view answer, std::string_view request);

// The selection's leading white space, the trimmed answer, the selection's trailing white space;
// the answer as it is when the selection is only white space.
std::string keep_outer_whitespace(std::string_view selection, std::string_view answer);

std::vector<Word> words(std::string_view text);
std::size_t formal_words(std::string_view text);
std::size_t informal_words(std::string_view text);
std::size_t emoji_count(std::string_view text);

}  // namespace velto::core::voice_edit
