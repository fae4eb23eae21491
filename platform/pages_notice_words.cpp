#include "platform/pages_notice_words.h"

namespace velto::platform {

std::string fill_notice_mark(std::string text, std::string_view name, std::string_view value) {
    const std::string mark = "{" + std::string(name) + "}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        std::size_t from = at, count = mark.size();
        if (value.empty()) {
            if (from > 0 && text[from - 1] == ' ') {
                --from;
                ++count;
            } else if (from + count < text.size() && text[from + count] == ' ') {
                ++count;
            }
        }
        text.replace(from, count, value);
        at = from + value.size();
    }
    return text;
}

}  // namespace velto::platform
