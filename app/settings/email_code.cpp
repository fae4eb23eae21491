#include "app/settings/email_code.h"

#include <cstdint>

namespace velto::app::settings {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 scalar value at `i`, advancing it; none for a malformed sequence.
std::optional<char32_t> next_scalar(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b >> 6) != 0x2) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    i += len;
    return c;
}

}  // namespace

namespace {

// The text with every white-space character (and, when asked, every "-") taken out; none for text
// that is not UTF-8 or grows longer than `limit` bytes.
std::optional<std::string> squeezed(std::string_view typed, bool drop_hyphens, std::size_t limit) {
    std::string kept;
    for (std::size_t i = 0; i < typed.size();) {
        const std::size_t start = i;
        auto c = next_scalar(typed, i);
        if (!c) return std::nullopt;
        if (is_white_space(*c) || (drop_hyphens && *c == U'-')) continue;
        kept.append(typed.substr(start, i - start));
        if (kept.size() > limit) return std::nullopt;
    }
    return kept;
}

std::optional<std::string> only_six_digits(std::optional<std::string> kept) {
    if (!kept || kept->size() != 6) return std::nullopt;
    for (char ch : *kept)
        if (ch < '0' || ch > '9') return std::nullopt;
    return kept;
}

}  // namespace

std::optional<std::string> six_digits(std::string_view typed) { return only_six_digits(squeezed(typed, false, 6)); }

std::optional<std::string> six_digits_ignoring_hyphens(std::string_view typed) {
    return only_six_digits(squeezed(typed, true, 6));
}

std::string trim_white_space(std::string_view typed) {
    std::size_t begin = 0;
    // From the front: skip white space while the text decodes.
    for (std::size_t i = 0; i < typed.size();) {
        auto c = next_scalar(typed, i);
        if (!c || !is_white_space(*c)) break;
        begin = i;
    }
    // From the back: the last non-white scalar ends the text.
    std::size_t end = begin;
    for (std::size_t i = begin; i < typed.size();) {
        auto c = next_scalar(typed, i);
        if (!c) {
            end = typed.size();
            break;
        }
        if (!is_white_space(*c)) end = i;
    }
    return std::string(typed.substr(begin, end - begin));
}

}  // namespace velto::app::settings
