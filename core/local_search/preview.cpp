/*
 * Strips mark-up from a text and cuts a long result to a window around the earliest hit. The
 * window is computed on code points, not bytes, so no character is split. Because fold yields one
 * character for each one it reads, a position found in the folded copy is valid in the cleaned
 * text too.
 */
#include "core/local_search/preview.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/local_search/fold.h"
#include "core/text/regex.h"

namespace velto::core::local_search {
namespace {

constexpr std::size_t kWindow = 160;
// Most characters kept before the hit: a hit at 200 lets the window start at 147 or later.
constexpr std::size_t kLead = 53;

// "(?d)" keeps "^" to line feeds: a carriage return or a Unicode line separator starts no line.
const text::Regex& markdown_prefix() {
    // The repeated group takes nested prefixes in one go, such as "> - " before a word. A "#"
    // without a following blank, as in "#tag", stays.
    static const text::Regex r =
        text::fixed_regex("(?d)(?m)^[ \\t]*(?:#{1,6}[ \\t]+|>[ \\t]?|[-*+\u2022][ \\t]+|\\d+[.)][ \\t]+)+");
    return r;
}
const text::Regex& markdown_link() {
    static const text::Regex r = text::fixed_regex("!?\\[([^\\]]*)\\]\\([^)]*\\)");
    return r;
}
const text::Regex& note_marker() {
    static const text::Regex r = text::fixed_regex("(?i)\\[\\[note:[^\\]]*\\]\\]|\\[rec:[^\\]]*\\]");
    return r;
}

std::string erase_all(std::string text, std::string_view mark) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(mark); hit != std::string::npos; hit = text.find(mark, pos)) {
        out.append(text, pos, hit - pos);
        pos = hit + mark.size();
    }
    out.append(text, pos);
    return out;
}

std::u32string to_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        out.push_back(base::char_at(text, i, &next));
        i = next;
    }
    return out;
}

std::string to_utf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) base::append_char(out, c);
    return out;
}

}  // namespace

// Line prefixes go first, while the line breaks that mark them still exist; the last loop turns
// those breaks into single spaces. Bars become spaces before that loop, so "a | b" ends as "a b".
std::string clean_preview(std::string_view text) {
    std::string s = markdown_prefix().replace_all(text, "");
    s = markdown_link().replace_all(s, "$1");
    s = note_marker().replace_all(s, "");
    s = erase_all(erase_all(std::move(s), "**"), "__");
    s = erase_all(std::move(s), "`");
    std::replace(s.begin(), s.end(), '|', ' ');
    std::string out;
    out.reserve(s.size());
    bool gap = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = 0;
        const char32_t c = base::char_at(s, i, &next);
        if (base::is_white_space(c)) {
            gap = !out.empty();
        } else {
            if (gap) out.push_back(' ');
            gap = false;
            out.append(s, i, next - i);
        }
        i = next;
    }
    return out;
}

std::string preview(std::string_view text, const std::vector<std::string>& forms) {
    std::string cleaned = clean_preview(text);
    const std::u32string chars = to_chars(cleaned);
    const std::size_t n = chars.size();
    if (n <= kWindow) return cleaned;

    const std::u32string folded = to_chars(fold(cleaned));
    std::size_t first = std::u32string::npos;
    // The forms are already folded. A form that does not occur gives npos, the largest value, so
    // the minimum passes over it.
    for (const auto& form : forms) {
        const std::u32string f = to_chars(form);
        if (f.empty()) continue;
        first = std::min(first, folded.find(f));
    }
    // The hit may have been in something just stripped, such as a link address; the window then
    // starts at the beginning.
    if (first == std::u32string::npos) first = 0;

    std::size_t start = 0;
    if (first > kLead) {
        start = first - kLead;
        // Moves the start forward to the next word, but not past the hit. Without a space in that
        // stretch the cut falls inside a word.
        for (std::size_t i = first - kLead; i <= first; ++i) {
            if (base::is_white_space(chars[i - 1])) {
                start = i;
                break;
            }
        }
    }
    std::size_t end = n;
    if (start + kWindow < n) {
        end = start + kWindow;
        // Looks backwards for a space and stops just after the hit's first character, so that the
        // window cannot lose where the hit begins.
        for (std::size_t i = start + kWindow; i >= first + 1; --i) {
            if (base::is_white_space(chars[i])) {
                end = i;
                break;
            }
        }
    }
    std::string window(base::trim_white(to_utf8(std::u32string_view(chars).substr(start, end - start))));
    // The ellipses are added to the window's 160 characters, so a text cut at both ends can reach
    // 162.
    if (start > 0) window = "\u2026" + window;
    if (end < n) window += "\u2026";
    return window;
}

}  // namespace velto::core::local_search
