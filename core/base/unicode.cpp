/*
 * Steps through UTF-8 text with ICU's macros, asks ICU for character properties, and changes case
 * by way of UTF-16 strings. char_at and prev_char_start are the two cursor moves; char_count and
 * trim_where are loops over them, and trim_white is trim_where with the White_Space test. Case
 * mapping uses the root locale throughout, so results don't vary with the user's language. The
 * functions share no state.
 */
#include "core/base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velto::core::base {

char32_t char_at(std::string_view text, std::size_t i, std::size_t* next) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c;
    // The macro moves pos past the bytes it took, well-formed or not, so a loop that continues
    // from *next moves forward each time. A negative c marks ill-formed input.
    U8_NEXT(s, pos, static_cast<int32_t>(text.size()), c);
    if (next) *next = static_cast<std::size_t>(pos);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::size_t prev_char_start(std::string_view text, std::size_t i) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c;
    U8_PREV(s, 0, pos, c);
    (void)c;
    return static_cast<std::size_t>(pos);
}

void append_char(std::string& out, char32_t c) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    // Surrogates such as U+D800 and values above U+10FFFF have no UTF-8 form, so U+FFFD is written
    // in their place.
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buf, static_cast<std::size_t>(len));
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // i goes in by value and comes back through the pointer, so one call both reads and advances.
    for (std::size_t i = 0; i < text.size(); ++n) char_at(text, i, &i);
    return n;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_line_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_letter_mark_number(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

namespace {
std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}
}  // namespace

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (unsigned char ch : text) ascii = ascii && ch < 0x80;
    // Pure ASCII needs no UTF-16 round trip. Other text is mapped as a whole, because a capital
    // sigma lower-cases differently at the end of a word.
    if (ascii) return ascii_lower(text);
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return to_utf8(s.toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return to_utf8(s.toUpper(icu::Locale::getRoot()));
}

void append_upper(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
        return;
    }
    // One character can grow here: U+00DF is appended as "SS".
    icu::UnicodeString s(static_cast<UChar32>(c));
    s.toUpper(icu::Locale::getRoot());
    s.toUTF8String(out);
}

bool same_ignoring_case(char32_t a, char32_t b) {
    if (a == b) return true;
    // The shortcut needs both characters to be ASCII: the Kelvin sign U+212A lower-cases to "k",
    // so a mixed pair must go through ICU.
    if (a < 0x80 && b < 0x80) {
        auto lo = [](char32_t x) { return (x >= 'A' && x <= 'Z') ? x + 32 : x; };
        return lo(a) == lo(b);
    }
    icu::UnicodeString x(static_cast<UChar32>(a)), y(static_cast<UChar32>(b));
    return x.toLower(icu::Locale::getRoot()) == y.toLower(icu::Locale::getRoot());
}

std::string_view trim_where(std::string_view text, bool (*trimmed)(char32_t)) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next;
        if (!trimmed(char_at(text, start, &next))) break;
        start = next;
    }
    std::size_t end = text.size();
    // Stopping at start keeps the two scans from crossing; text that is trimmed entirely gives an
    // empty view.
    while (end > start) {
        std::size_t prev = prev_char_start(text, end);
        if (!trimmed(char_at(text, prev))) break;
        end = prev;
    }
    return text.substr(start, end - start);
}

std::string_view trim_white(std::string_view text) { return trim_where(text, is_white_space); }

}  // namespace velto::core::base
