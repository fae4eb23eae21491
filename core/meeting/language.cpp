#include "core/meeting/language.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::meeting {
namespace {

bool all_ascii_letters(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> as_tag(std::string_view code) {
    const std::string_view t = core::base::is_valid_utf8(code) ? core::base::trim_white(code) : code;
    const auto dash = t.find('-');
    const std::string_view lang = t.substr(0, dash);
    if (lang.size() < 2 || lang.size() > 3 || !all_ascii_letters(lang)) return std::nullopt;
    std::string out;
    for (char c : lang) out.push_back(core::base::ascii_lower(c));
    if (dash == std::string_view::npos) return out;
    const std::string_view rest = t.substr(dash + 1);
    if (rest.size() < 2 || rest.size() > 4 || !all_ascii_letters(rest)) return std::nullopt;
    out.push_back('-');
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest.size() == 2)
            out.push_back(upper(rest[i]));
        else if (rest.size() == 4)
            out.push_back(i == 0 ? upper(rest[i]) : core::base::ascii_lower(rest[i]));
        else
            out.push_back(core::base::ascii_lower(rest[i]));
    }
    return out;
}

}  // namespace

std::optional<std::string> pick_language(const std::optional<std::vector<std::string>>& codes,
                                         std::optional<std::string> fallback) {
    if (!codes) return fallback;
    for (const auto& c : *codes)
        if (auto tag = as_tag(c)) return tag;
    return std::nullopt;
}

bool keep_language_for(core::settings::Settings& settings, const std::optional<std::string>& signed_in_id,
                       std::string_view owner_id, std::optional<std::string> language) {
    if (!signed_in_id || *signed_in_id != owner_id) return false;
    settings.meetingLanguage = std::move(language);
    settings.meetingLanguageFor = std::string(owner_id);
    settings.changed_keys.insert("meetingLanguage");
    settings.changed_keys.insert("meetingLanguageFor");
    return true;
}

}  // namespace velto::core::meeting
