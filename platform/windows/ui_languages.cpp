#include "platform/ui_languages.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

// The user's preferred interface languages as the system lists them (GetUserPreferredUILanguages
// with language names): a list of NUL-ended names, ended by one more NUL.

namespace velto::platform {

std::vector<std::string> preferred_ui_languages(const Environment&) {
    ULONG count = 0;
    ULONG length = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) return {};
    std::wstring names(length, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length)) return {};
    std::vector<std::string> out;
    for (std::size_t at = 0; at < names.size() && names[at] != L'\0';) {
        const std::size_t end = names.find(L'\0', at);
        const std::wstring_view name(names.data() + at, (end == std::wstring::npos ? names.size() : end) - at);
        if (!name.empty()) out.push_back(to_utf8(name));
        if (end == std::wstring::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace velto::platform
