#include "platform/ui_languages.h"

#include <algorithm>

namespace velto::platform {
namespace {

// "de_AT.UTF-8@euro" reads as "de_AT"; "C" and "POSIX" name no language.
std::string tag_of(std::string_view value) {
    const std::string_view tag = value.substr(0, value.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return {};
    return std::string(tag);
}

}  // namespace

std::vector<std::string> preferred_ui_languages(const Environment& env) {
    std::vector<std::string> out;
    auto add = [&](std::string_view value) {
        auto tag = tag_of(value);
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    };
    // LANGUAGE is a list that counts only beside a locale other than C.
    if (auto list = env.get("LANGUAGE"); list && !list->empty()) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto value = env.get(name); value && !value->empty()) {
            add(*value);
            break;
        }
    return out;
}

}  // namespace velto::platform
