#include "core/base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velto::core::base {

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t n = static_cast<int32_t>(bytes.size());
    if (static_cast<std::size_t>(n) != bytes.size()) return false;
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char>(s[i++]));
            continue;
        }
        // Decode one sequence within a window that cannot overflow int32 offsets.
        const int32_t window = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - i, 4));
        int32_t k = 0;
        UChar32 c;
        U8_NEXT(s + i, k, window, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD; U8_NEXT skipped the maximal invalid prefix
        } else {
            out.append(bytes.data() + i, static_cast<std::size_t>(k));
        }
        i += static_cast<std::size_t>(k);
    }
    return out;
}

namespace {

// One character of a text: its code point (negative for bytes that are not UTF-8, kept as they
// are) and its bytes.
struct TextChar {
    UChar32 c = 0;
    std::size_t at = 0, size = 0;
};

std::vector<TextChar> text_chars(std::string_view text) {
    std::vector<TextChar> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (s[i] < 0x80) {
            out.push_back({s[i], i, 1});
            ++i;
            continue;
        }
        const int32_t window = static_cast<int32_t>(std::min<std::size_t>(text.size() - i, 4));
        int32_t k = 0;
        UChar32 c;
        U8_NEXT(s + i, k, window, c);
        out.push_back({c, i, static_cast<std::size_t>(k)});
        i += static_cast<std::size_t>(k);
    }
    return out;
}

// Controls and the marks that turn the direction of text (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069).
bool is_control_or_turn(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// What shows nothing by itself: the characters a renderer ignores by default and the format
// characters, but for the signs written before a number (U+0600 and the like), which show.
bool is_invisible(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK)) return false;
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_charType(c) == U_FORMAT_CHAR;
}

constexpr UChar32 kZwnj = 0x200C;
constexpr UChar32 kZwj = 0x200D;
constexpr UChar32 kBlackFlag = 0x1F3F4;
constexpr UChar32 kCancelTag = 0xE007F;

int32_t joining_type(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE); }

bool is_emoji_part(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) ||
           c == 0xFE0F || c == kCancelTag;
}

// Whether the joiner at `i` does its work: after a virama (Indic scripts), between letters that
// join (Arabic, Persian, Syriac and the other cursive scripts; the marks between them are looked
// through), or between the emoji of one sequence.
bool joiner_needed(const std::vector<TextChar>& t, std::size_t i) {
    if (i == 0 || i + 1 >= t.size()) return false;
    const UChar32 before = t[i - 1].c, after = t[i + 1].c;
    if (before < 0 || after < 0) return false;
    if (u_getCombiningClass(before) == 9) return true;
    if (t[i].c == kZwj && u_hasBinaryProperty(after, UCHAR_EXTENDED_PICTOGRAPHIC) && is_emoji_part(before)) return true;
    std::size_t b = i;
    while (b > 0 && t[b - 1].c >= 0 && joining_type(t[b - 1].c) == U_JT_TRANSPARENT) --b;
    std::size_t a = i + 1;
    while (a < t.size() && t[a].c >= 0 && joining_type(t[a].c) == U_JT_TRANSPARENT) ++a;
    const int32_t left = b > 0 && t[b - 1].c >= 0 ? joining_type(t[b - 1].c) : U_JT_NON_JOINING;
    const int32_t right = a < t.size() && t[a].c >= 0 ? joining_type(t[a].c) : U_JT_NON_JOINING;
    const bool joins_left = left == U_JT_LEFT_JOINING || left == U_JT_DUAL_JOINING;
    const bool joins_right = right == U_JT_RIGHT_JOINING || right == U_JT_DUAL_JOINING;
    // The non-joiner parts two letters that would join; the joiner joins one that stands alone.
    return t[i].c == kZwnj ? joins_left && joins_right : joins_left || joins_right;
}

// The end of the emoji tag sequence (a flag of a region: the black flag, tag letters, the cancel
// tag) whose tags start at `i`; `i` itself when none starts there.
std::size_t tag_sequence_end(const std::vector<TextChar>& t, std::size_t i) {
    if (i == 0 || t[i - 1].c != kBlackFlag) return i;
    std::size_t k = i;
    while (k < t.size() && t[k].c >= 0xE0020 && t[k].c < kCancelTag) ++k;
    return k > i && k < t.size() && t[k].c == kCancelTag ? k + 1 : i;
}

}  // namespace

std::string without_controls(std::string_view text) {
    const auto t = text_chars(text);
    std::string out;
    out.reserve(text.size());
    bool after_visible = false;  // the last character kept shows something (a base for a selector)
    for (std::size_t i = 0; i < t.size(); ++i) {
        const UChar32 c = t[i].c;
        const std::string_view bytes = text.substr(t[i].at, t[i].size);
        if (c < 0) {
            out += bytes;
            after_visible = true;
        } else if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) {
            out += ' ';  // a line break, as the line and paragraph separators are
            after_visible = false;
        } else if (is_control_or_turn(c)) {
            continue;
        } else if (const auto end = tag_sequence_end(t, i); end > i) {
            for (; i < end; ++i) out += text.substr(t[i].at, t[i].size);
            --i;
        } else if (!is_invisible(c)) {
            out += bytes;
            after_visible = !u_isUWhiteSpace(c);
        } else if (((c == kZwnj || c == kZwj) && joiner_needed(t, i)) ||
                   (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) && after_visible)) {
            out += bytes;
        }
    }
    return out;
}

}  // namespace velto::core::base
