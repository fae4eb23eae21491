#include "core/base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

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

std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = byte(i);
        if (b == '\t' || b == '\n' || b == '\r') {
            out += ' ';
        } else if (b < 0x20 || b == 0x7F) {
            continue;
        } else if (b == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            ++i;  // a C1 control, two bytes
        } else if (b == 0xD8 && byte(i + 1) == 0x9C) {
            ++i;  // U+061C, the Arabic letter mark
        } else if (b == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) == 0xA8) {
            out += ' ';  // U+2028, a line separator: a line break as the line feed is
            i += 2;
        } else if (b == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) == 0xA9) {
            out += ' ';  // U+2029, a paragraph separator
            i += 2;
        } else if (b == 0xE2 && byte(i + 1) == 0x80 &&
                   (byte(i + 2) == 0x8E || byte(i + 2) == 0x8F || (byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE))) {
            i += 2;  // U+200E, U+200F, U+202A to U+202E: marks that turn the direction of what follows
        } else if (b == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9) {
            i += 2;  // U+2066 to U+2069, the direction isolates
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace velto::core::base
