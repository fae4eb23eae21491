#include "platform/json_limits.h"

namespace velto::platform {

namespace {

// The structural characters are ASCII: UTF-8 and UTF-16 texts are walked alike.
template <class Char>
bool nesting_within(std::basic_string_view<Char> text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character, a quote included, is part of the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

bool json_nesting_within(std::string_view text, std::size_t limit) { return nesting_within(text, limit); }
bool json_nesting_within(std::wstring_view text, std::size_t limit) { return nesting_within(text, limit); }

bool page_message_within_limits(std::string_view text) {
    return text.size() <= kPageMessageByteLimit && json_nesting_within(text);
}

}  // namespace velto::platform
