#pragma once
// The one nesting limit of every JSON text the program reads from outside: a page's command
// arguments (app_shell.h) and every strict reading (core/base/strict_json.h). Deeper values are
// refused before anything walks them, so no reader or handler recurses without bound.
#include <cstddef>
#include <string_view>

namespace velto::platform {

inline constexpr std::size_t kJsonDepthLimit = 128;

// The largest message a page may send a shell: room for the page's 8 MiB body pieces, which
// cross as JSON arrays of byte values (up to four characters a byte), and no more.
inline constexpr std::size_t kPageMessageByteLimit = 48u * 1024 * 1024;

// Whether a page's message (its raw JSON text) may be read at all: at most kPageMessageByteLimit
// bytes, and its brackets nested no deeper than kJsonDepthLimit, counted on the raw text with the
// contents of strings skipped. Every shell asks this before it parses or copies a message.
inline bool page_message_within_limits(std::string_view text) {
    if (text.size() > kPageMessageByteLimit) return false;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character is never a quote that ends the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kJsonDepthLimit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace velto::platform
