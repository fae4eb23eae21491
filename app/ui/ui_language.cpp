/*
 * Reduces locale tags to catalogue codes and picks the language to show from them. A pick first
 * tries the one kept tag, then the display languages in their order, then "en"; the text pick also
 * screens out the held-back languages, the interface pick does not. The kept tag comes from
 * settings that remember_account_language fills, and the person stored beside it decides whether
 * it counts.
 */
#include "app/ui/ui_language.h"

#include <algorithm>

#include "app/ui/native_strings.h"
#include "core/base/ascii.h"
#include "platform/ui_languages.h"

namespace velto::app::ui {

namespace {

// The kept language: the account's when it belongs to the signed-in person, else the setting.
const std::optional<std::string>& kept_language(const core::settings::Settings& settings,
                                                const std::optional<std::string>& person) {
    // The person alone decides, not whether a language is present: an account kept without a
    // language gives none here, and the pick goes on to the display languages without trying the
    // interface setting.
    const bool account_kept = person && settings.accountLanguageFor == *person;
    return account_kept ? settings.accountLanguage : settings.uiLanguage;
}

}  // namespace

std::optional<std::string_view> catalogue_language(std::string_view tag) {
    const std::string lower = core::base::ascii_lower(tag);
    if (lower.size() >= 2 && lower.starts_with("de")) return "de";
    // A tag without a separator is its own prefix, since substr then takes the whole text; "PT_br"
    // becomes "pt".
    const std::string_view prefix = std::string_view(lower).substr(0, lower.find_first_of("-_"));
    if (prefix.size() < 2) return std::nullopt;
    if (prefix == "fr" || prefix == "fra" || prefix == "fre") return "fr";
    if (prefix == "es" || prefix == "spa") return "es";
    if (prefix == "nl" || prefix == "nld" || prefix == "dut") return "nl";
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
    return native_strings::language_code(prefix);
}

bool is_held_back_language(std::string_view code) {
    return code == "ar" || code == "he" || code == "fa" || code == "ur";
}

std::string pick_text_language(const core::settings::Settings& settings, const std::optional<std::string>& person,
                               const std::vector<std::string>& display_languages) {
    // A kept language that is held back ends the search, while a held-back display language is
    // passed over: a kept "ar" gives "en", but the display languages "ar", "fr" give "fr". A kept
    // tag that names no catalogue language falls through to the display languages.
    if (const auto& kept = kept_language(settings, person))
        if (const auto code = catalogue_language(*kept))
            return is_held_back_language(*code) ? "en" : std::string(*code);
    for (const auto& tag : display_languages)
        if (const auto code = catalogue_language(tag); code && !is_held_back_language(*code)) return std::string(*code);
    return "en";
}

std::string_view pick_ui_language(const core::settings::Settings& settings, const std::optional<std::string>& person,
                                  const std::vector<std::string>& display_languages) {
    if (const auto& kept = kept_language(settings, person))
        if (const auto code = catalogue_language(*kept)) return *code;
    for (const auto& tag : display_languages)
        if (const auto code = catalogue_language(tag)) return *code;
    return "en";
}

std::string_view ui_language(const core::settings::Settings& settings, const std::optional<std::string>& person) {
    return pick_ui_language(settings, person, platform::preferred_ui_languages());
}

std::string text_language(const core::settings::Settings& settings, const std::optional<std::string>& person) {
    return pick_text_language(settings, person, platform::preferred_ui_languages());
}

bool remember_account_language(core::settings::Settings& settings, const std::optional<std::string>& signed_in,
                               const std::string& fetched_for, std::optional<std::string> language) {
    // The person may have signed out or changed while the language was being fetched; the late
    // answer is then dropped.
    if (!signed_in || *signed_in != fetched_for) return false;
    // The comparison has to come before the move below, which empties `language`. An absent
    // language is stored like any other value.
    if (settings.accountLanguageFor == fetched_for && settings.accountLanguage == language) return false;
    settings.accountLanguage = std::move(language);
    settings.accountLanguageFor = fetched_for;
    return true;
}

}  // namespace velto::app::ui
