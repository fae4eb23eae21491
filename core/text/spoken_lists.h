#pragma once
// Spoken lists ("first ... second ...", "bullet point ...") written as list lines: the search for
// the spoken cues that announce list items, and the pass that decides which cues form a list and
// writes it.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/languages/languages.h"

namespace velto::core::text {

enum class CueKind { Bullet, Numbered, Next };

// One spoken cue found in a text.
struct ListCue {
    CueKind kind = CueKind::Bullet;
    unsigned number = 0;        // the item number a Numbered cue speaks
    std::string_view language;  // the code of the language whose words matched (the record's own text)
    std::size_t start = 0;      // byte offsets of the cue words
    std::size_t end = 0;
    bool rtl = false;
    bool plain_ordinal = false;  // found through the plain ordinals ("first,")
    bool spaceless = false;

    bool operator==(const ListCue&) const = default;
};

// The cues of the languages' list words in the text, sorted by start, never overlapping. Where two
// cues would overlap, the one found first wins: next-item words, then bullets, then numbers and
// ordinals, each in the order of the languages.
std::vector<ListCue> find_cues(std::string_view text, std::span<const languages::Language* const> languages);

namespace detail {
// find_cues running every search of every language. find_cues itself first looks for each
// search's list words in the case-folded text and runs only the searches whose words
// occur; the answers must be the same.
std::vector<ListCue> find_cues_searching_everything(std::string_view text,
                                                    std::span<const languages::Language* const> languages);
}  // namespace detail

// The alternatives of one list entry ("一|いち"): split at "|", trimmed, empty ones dropped.
std::vector<std::string> split_alternatives(std::string_view entry);
// One alternation pattern of every alternative of the entries; empty when there is none.
std::string list_pattern(std::span<const std::string> entries);
// Whether a cue may start at `offset`: at the start of the text, or after a sentence end, a
// comma, a dash or a line break (horizontal white space between them skipped).
bool at_boundary(std::string_view text, std::size_t offset);

// The text with a spoken list formatted (an optional intro line, then one line per item marked
// "- " or "N. "), or an unchanged copy when its cues make no list. No language codes: the cues of
// every built-in language count.
std::string format_lists(std::string_view text, const std::vector<std::string>& languages);

}  // namespace velto::core::text
