#include "app/ui/ui_language.h"

#include <algorithm>
#include <array>

#include "core/base/ascii.h"
#include "platform/ui_languages.h"

namespace velto::app::ui {
namespace {

constexpr auto kCatalogue = std::to_array<std::string_view>(
    {"ar", "bg", "bn", "ca", "cs", "da", "de", "el", "en", "es", "et", "fa", "fi", "fil", "fr", "gu", "he",
     "hi", "hr", "hu", "id", "it", "ja", "kn", "ko", "lt", "lv", "ml", "mr", "ms", "nb",  "nl", "pa", "pl",
     "pt", "ro", "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur",  "vi", "zh"});

// The table's own reading of a prefix of letters: old and neighbouring codes first, then one of the 50.
std::optional<std::string_view> table_code(std::string_view prefix) {
    if (prefix == "iw") prefix = "he";
    if (prefix == "no" || prefix == "nn") prefix = "nb";
    if (prefix == "tl") prefix = "fil";
    const auto it = std::find(kCatalogue.begin(), kCatalogue.end(), prefix);
    if (it == kCatalogue.end()) return std::nullopt;
    return *it;
}

}  // namespace

std::optional<std::string_view> catalogue_language(std::string_view tag) {
    const std::string lower = core::base::ascii_lower(tag);
    if (lower.size() >= 2 && lower.starts_with("de")) return "de";
    const std::string_view prefix = std::string_view(lower).substr(0, lower.find_first_of("-_"));
    if (prefix.size() < 2) return std::nullopt;
    if (prefix == "fr" || prefix == "fra" || prefix == "fre") return "fr";
    if (prefix == "es" || prefix == "spa") return "es";
    if (prefix == "nl" || prefix == "nld" || prefix == "dut") return "nl";
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
    return table_code(prefix);
}

bool is_held_back_language(std::string_view code) {
    return code == "ar" || code == "he" || code == "fa" || code == "ur";
}

std::string pick_text_language(const core::settings::Settings& settings, const std::optional<std::string>& person,
                               const std::vector<std::string>& display_languages) {
    const bool account_kept = person && settings.accountLanguageFor == *person;
    const std::optional<std::string>& kept = account_kept ? settings.accountLanguage : settings.uiLanguage;
    if (kept)
        if (const auto code = catalogue_language(*kept))
            return is_held_back_language(*code) ? "en" : std::string(*code);
    for (const auto& tag : display_languages)
        if (const auto code = catalogue_language(tag); code && !is_held_back_language(*code)) return std::string(*code);
    return "en";
}

std::string text_language(const core::settings::Settings& settings, const std::optional<std::string>& person) {
    return pick_text_language(settings, person, platform::preferred_ui_languages());
}

}  // namespace velto::app::ui
