// Replacement pairs applied to a transcribed text.
#include <limits>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/dictionary/dictionary.h"
#include "core/dictionary/language_match.h"
#include "core/text/regex.h"

namespace velto::core::dictionary {
namespace {

// A combining mark belongs to the letter before it, so "cafe" followed by U+0301 does not count as
// "cafe": replacing it would leave the accent on the wrong letter.
bool is_combining_mark_block(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Letters and numbers, the underscore and the common combining marks: a match must not touch one.
bool is_bound_word_char(char32_t c) {
    return c == U'_' || core::base::is_alphabetic(c) || core::base::is_numeric(c) || is_combining_mark_block(c);
}

// Looks only at the two characters just outside the match; the start and the end of the text count
// as bounds. "cat" passes in "a cat." and fails in "cats".
bool at_word_bounds(std::string_view text, std::size_t start, std::size_t end) {
    if (start > 0 && is_bound_word_char(core::base::char_at(text, core::base::prev_char_start(text, start))))
        return false;
    if (end < text.size() && is_bound_word_char(core::base::char_at(text, end))) return false;
    return true;
}

// `from` with its white space runs made single spaces; empty when only white space.
std::string pattern_words(std::string_view from) {
    std::string out;
    std::size_t i = 0;
    bool pending_space = false;
    while (i < from.size()) {
        std::size_t next;
        const char32_t c = core::base::char_at(from, i, &next);
        if (core::base::is_white_space(c)) {
            // Stays false while nothing is written, which drops leading white space; trailing
            // white space goes too, because a space is written only ahead of a later character. "
            // New   York " becomes "New York".
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(from.substr(i, next - i));
        }
        i = next;
    }
    return out;
}

// The text being built for one pair, refusing to grow beyond the limit.
class Builder {
public:
    explicit Builder(std::size_t limit) : limit_(limit) {}
    bool append(std::string_view piece) {
        // The subtraction cannot wrap, as out_ never gets longer than limit_, whereas adding the
        // two sizes could when the limit is the largest size_t.
        if (piece.size() > limit_ - out_.size()) return false;
        out_.append(piece);
        return true;
    }
    std::string take() { return std::move(out_); }

private:
    std::size_t limit_;
    std::string out_;
};

// Appends the replacement for the match [start, end) of `current`, with $$, $&, $` and $' read as
// for a pattern without groups.
bool append_replacement(Builder& out, std::string_view to, std::string_view current, std::size_t start,
                        std::size_t end) {
    // Start of the part of `to` not yet written. For "a$$b" the "$" at 1 writes "a" and "$", this
    // moves to 3, and the last append writes "b", giving "a$b".
    std::size_t literal_from = 0;
    for (std::size_t i = 0; i < to.size(); ++i) {
        if (to[i] != '$' || i + 1 >= to.size()) continue;
        std::string_view substitution;
        switch (to[i + 1]) {
            case '$': substitution = "$"; break;
            case '&': substitution = current.substr(start, end - start); break;
            case '`': substitution = current.substr(0, start); break;
            case '\'': substitution = current.substr(end); break;
            // Leaves i and literal_from alone, so an unknown form such as "$5" goes out as plain
            // text with the rest of the literal run.
            default: continue;
        }
        if (!out.append(to.substr(literal_from, i - literal_from))) return false;
        if (!out.append(substitution)) return false;
        ++i;
        literal_from = i + 1;
    }
    return out.append(to.substr(literal_from));
}

// One pair over `current`; nothing when the result would pass the limit.
std::optional<std::string> apply_pair(const Pair& pair, const text::Regex& pattern, std::string_view current,
                                      std::size_t limit) {
    Builder out(limit);
    text::Matcher matcher(pattern, current);
    // `copied` ends the input already written and `scan` starts the next search. They part when a
    // match is turned down: that text is stepped over but still has to be written.
    std::size_t copied = 0;
    std::size_t scan = 0;
    while (scan <= current.size() && matcher.find(scan)) {
        const std::size_t start = matcher.start();
        const std::size_t end = matcher.end();
        if (end == start || !at_word_bounds(current, start, end)) {
            if (start >= current.size()) break;
            std::size_t next;
            core::base::char_at(current, start, &next);
            // One character on from the start, not to the end, so an overlapping match is still
            // found: "a a" in "ba a a" is refused at 1 and accepted at 3.
            scan = next;
            continue;
        }
        if (!out.append(current.substr(copied, start - copied))) return std::nullopt;
        if (!append_replacement(out, pair.to, current, start, end)) return std::nullopt;
        copied = end;
        scan = end;
    }
    if (!out.append(current.substr(copied))) return std::nullopt;
    return out.take();
}

}  // namespace

std::string apply_pairs(const Dictionary& dictionary, std::string_view text, std::optional<std::string_view> language) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    // Measured from the original text, so growth cannot compound from pair to pair: 10 bytes allow
    // 1,064. The test comes before the multiplication, which could otherwise wrap.
    const std::size_t limit = text.size() > (max - 1024) / 4 ? max : text.size() * 4 + 1024;
    std::string current(text);
    for (const auto& pair : dictionary.pairs) {
        if (!applies_to(pair.language, language)) continue;
        const std::string words = pattern_words(pair.from);
        if (words.empty()) continue;
        auto pattern =
            text::Regex::compile(text::regex_escape(words), pair.case_sensitive ? text::Regex::Letters::MatchCase
                                                                                : text::Regex::Letters::IgnoreCase);
        if (!pattern) continue;
        // A pair works on the result of the ones before it: with a to b and then b to c, "a" ends
        // as "c".
        auto next = apply_pair(pair, *pattern, current, limit);
        if (!next) {
            core::base::log_warn("velto_core::dictionary",
                                 "dictionary: the corrections would make the text far longer; it is left as it was");
            // Returns `text`, not `current`, to drop what earlier pairs changed.
            return std::string(text);
        }
        current = std::move(*next);
    }
    return current;
}

}  // namespace velto::core::dictionary
